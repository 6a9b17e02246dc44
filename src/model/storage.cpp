// Initial storage (sized by the species count) and primary storage (the mesh
// and the solution).
#include "model/storage.h"
#include "model/storage_group.h"

// NSPEC must be set before the call, since it sizes every array here. LRESULT is cleared first and
// set only at the end, so it stays false on a failed allocation.
bool AllocateInitialStorage() {
  ErrorState& es = gErrorState;
  RunParameters& rp = gRunParameters;
  InitialStorage& s = gInitialStorage;
  es.LRESULT = false;
  // Nine slots more than species: with NSPEC = 2, NODHDR, K5COL, K6COL, NODCOL and ELECOL get 11
  // entries each.
  rp.NColumnSlots = rp.NSPEC + 9;
  const int n = rp.NSPEC;
  const int slots = rp.NColumnSlots;

  StorageGroup group;
  // Allocate runs this list twice, first on a measuring group and then on the real one, so it must
  // do nothing but add arrays.
  const bool allocated = group.Allocate([&](StorageGroup& g) {
    g.Add(s.CRITU, n).Add(s.UCHMAX, n).Add(s.UCHNOD, n).Add(s.SPCNAM, n);
    g.Add(s.VISC0, n).Add(s.PRODF1, n).Add(s.PRODS1, n).Add(s.PRODF0, n).Add(s.PRODS0, n);
    g.Add(s.DRWDU, n).Add(s.SIGMAW, n).Add(s.URHOW0, n).Add(s.CHI1, n).Add(s.CHI2, n);
    g.Add(s.DISPMULT, n, 1.0).Add(s.NSOUK, n).Add(s.NUBCK, n).Add(s.UBCFAC, n).Add(s.KSOLU, n);
    g.Add(s.ML, n).Add(s.UTSKIP, n, -1.0).Add(s.UITMAX, n).Add(s.UITOL, n).Add(s.UNSAVE, n);
    g.Add(s.UTOL, n).Add(s.NODHDR, slots).Add(s.K5COL, slots).Add(s.K6COL, slots);
    g.Add(s.NODCOL, slots).Add(s.ELECOL, slots).Add(s.NODLBL, n).Add(s.ADSMOD, n);
  });
  if (!allocated) return false;
  group.Book("INI");

  es.LRESULT = true;
  return true;
}

// Needs the mesh and boundary counts in gRunParameters and, through NUBCK, the arrays of
// AllocateInitialStorage. A failure part way leaves the arrays already allocated in place, with
// LRESULT false.
bool AllocatePrimaryStorage() {
  ErrorState& es = gErrorState;
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  PrimaryStorage& p = gPrimaryStorage;
  es.LRESULT = false;
  const int nn = rp.NN, ne = rp.NE, npe = rp.NPE, ne3d = rp.NE3D, ns = rp.NSPEC;
  const int nbc = rp.NBCNOD;
  // Clamped here because these counts go straight to allocate and into products, while Add clamps
  // its own extents.
  const int npbc = std::max(rp.NPBC, 0);
  const int nsRecords = std::max(ns, 0);
  // Copies for re-running a step, needed only when the adaptive time-step
  // file asks for re-runs.
  const bool rerunCopies = gFileTables.UnitTable(iATS) > 0 && !gAtsParameters.LContinue;

  // One list serves both the measuring and the allocation, so the two cannot drift apart.
  const auto addRerunCopies = [&](StorageGroup& a) {
    a.Add(p.PVECSV, nn).Add(p.UVECSV, nn, ns).Add(p.POLDSV, nn).Add(p.UM1SV, nn, ns);
    a.Add(p.RHONODSV, nn).Add(p.CS1SV, nn, ns).Add(p.SWSV, nn).Add(p.PBFLOWSV, nbc);
    a.Add(p.UM2SV, nn, ns);
  };

  // All of the storage is measured before any of it is allocated: the main
  // group, the re-run copies (booked apart) and the records of the specified
  // values, which are allocated one by one below.
  StorageGroup g;
  const bool allocated = g.Allocate([&](StorageGroup& a) {
    a.Add(p.QSNODE, rp.NSOP).Add(p.PBNODE, nbc).Add(p.INCID, rp.NINCID).Add(p.QNODE, nn);
    a.Add(p.PBVAL, nbc).Add(p.PBFLOW, nbc).Add(p.X, nn).Add(p.Y, nn).Add(p.Z, nn);
    a.Add(p.SW, nn).Add(p.DSATDP, nn).Add(p.RHOEOS, nn).Add(p.PSNAP, nn);
    a.Add(p.VELMAG, ne).Add(p.VELANG1, ne).Add(p.VELANG2, ne3d);
    a.Add(p.ELGRVX, ne, npe).Add(p.ELGRVY, ne, npe).Add(p.ELGRVZ, ne3d, npe);
    a.Add(p.VOLNOD, nn).Add(p.PVEC, nn).Add(p.POLD, nn).Add(p.PITR, nn).Add(p.RHONOD, nn);
    a.Add(p.RHOPRV, nn).Add(p.USNODE, rp.NSOU, ns).Add(p.UBNODE, nbc, ns).Add(p.UNCONV, ns);
    a.Add(p.OBSNOD, rp.NOBS).Add(p.STENCIL, 27).Add(p.UITR, nn, ns).Add(p.UM1, nn, ns);
    a.Add(p.UM2, nn, ns).Add(p.SORBL, nn).Add(p.SORBR, nn).Add(p.CS1, nn, ns);
    a.Add(p.CS2, nn).Add(p.CS3, nn).Add(p.UINFLW, nn, ns).Add(p.QUSRC, nn, ns);
    a.Add(p.UVEC, nn, ns).Add(p.UVSOL, nn).Add(p.UVITR, nn).Add(p.UBVAL, nbc, ns);
    a.Add(p.UCHCUR, ns);
    // The allocating pass ends here; what follows only adds to the measured size.
    if (!a.measuring()) return;
    if (rerunCopies) addRerunCopies(a);
    a.Expect(StorageBytes(npbc, sizeof(SpecifiedPressureNode)));
    // The inner call multiplies the two counts with saturation: 10 records and 3 species give 30,
    // then 240 bytes of 8-byte values.
    a.Expect(StorageBytes(StorageBytes(npbc, nsRecords), sizeof(double)));
    a.Expect(StorageBytes(nsRecords, sizeof(arrays::Array1<SpecifiedUNode>)));
    for (int k = 1; k <= ns; ++k) a.Expect(StorageBytes(ini.NUBCK(k), sizeof(SpecifiedUNode)));
  });
  if (!allocated) return false;
  // Booking empties the group's list, so the re-run copies added next are booked under "ATS"
  // alone.
  g.Book("TER");

  if (rerunCopies) {
    addRerunCopies(g);
    // One test is enough, since Add does nothing after a failure.
    if (!g.ok()) return false;
    g.Book("ATS");
  }

  // The specified-pressure records, then their per-species inflow values.
  if (!g.Done(p.PBCNodes.allocate(npbc))) return false;
  g.Note("Int", npbc).Note("Vec", npbc).Book("TER");
  for (SpecifiedPressureNode& record : p.PBCNodes) {
    if (!g.Done(record.UBC.allocate(nsRecords))) return false;
  }
  // Widened before multiplying so that the product cannot overflow int.
  g.Note("Vec", static_cast<std::int64_t>(nsRecords) * npbc).Book("TER");

  // One list of specified-U records per species.
  if (!g.Done(p.UBCNodes.allocate(nsRecords))) return false;
  for (int k = 1; k <= ns; ++k) {
    const int count = ini.NUBCK(k);
    // A species without specified-U records keeps its list unallocated and gets no booking.
    if (count <= 0) continue;
    if (!g.Done(p.UBCNodes(k).allocate(count))) return false;
    g.Note("Int", count).Note("Vec", count).Book("TER");
  }

  es.LRESULT = true;
  return true;
}
