// Work on a thread with the stack of a reaction-module worker.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace kestrim::test {

// The stack of a worker thread of the reaction module is the process's
// stack limit (8 MB by default), or 2 MB where that limit is unlimited:
// whatever the engine reads or runs must fit the smaller.
constexpr std::size_t worker_stack_bytes = std::size_t{2} << 20;

// Runs work on a thread of its own with a stack of that size and waits for
// it; a stack overflow ends the test program.
inline void run_on_worker_stack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, worker_stack_bytes);
  auto body = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  pthread_t thread;
  const int created =
      pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(created, 0);
  pthread_join(thread, nullptr);
}

}  // namespace kestrim::test
