// The allocators of the simulator's main storage, each booked in
// TotalStorage: false (status in IOSTS, size asked for in
// TotalStorage::RequestedText) when the storage cannot be had.
#pragma once

// Storage sized by the species count (InitialStorage).
bool AllocateInitialStorage();

// Node, element, node-by-species, source and boundary-condition storage
// (PrimaryStorage).
bool AllocatePrimaryStorage();
