#include "reactmod/worker_team.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "reactmod/waits.h"

namespace kestrim {

namespace {

// The mean share of the time that the team's threads wait for a processor
// below which the team spins, and the weight of the latest reading in the
// mean (one reading at which a thread waited the whole time stops the
// spins for about twenty readings).
constexpr double waiting_share_to_spin = 0.02;
constexpr double latest_reading_weight = 1.0 / 16.0;
constexpr double busy_share = 2.0 * waiting_share_to_spin;
// The share of the time the calling thread of parts run in turn waited for
// its one processor at which the team's threads take the parts, and the
// readings of parts run at once after which the calls run in turn again.
constexpr double waiting_share_for_threads = 0.1;
constexpr int readings_before_turns_again = 40;

// The team whose part the calling thread serves, if any.
thread_local const worker_team* serving_team = nullptr;

}  // namespace

spin_rule::spin_rule(int threads) : threads_(threads), waiting_share_(busy_share) {}

std::chrono::microseconds spin_rule::judge(const machine_reading& now) {
  const bool room = now.cores >= threads_ && now.quota >= static_cast<double>(threads_);
  if (!room || now.waiting < 0.0) {
    waiting_share_ = busy_share;
    return std::chrono::microseconds(0);
  }
  waiting_share_ += (std::min(now.waiting, 1.0) - waiting_share_) * latest_reading_weight;
  return waiting_share_ < waiting_share_to_spin ? spin_on_free_cores
                                                : std::chrono::microseconds(0);
}

bool serial_rule::judge(const machine_reading& now) {
  const bool one_processor = now.cores == 1 || now.quota <= 1.0;
  if (!one_processor) {
    serial_ = false;
    readings_at_once_ = 0;
  } else if (serial_) {
    if (now.waiting >= waiting_share_for_threads) {
      serial_ = false;
      readings_at_once_ = 0;
    }
  } else if (++readings_at_once_ >= readings_before_turns_again) {
    serial_ = true;
  }
  return serial_;
}

index_block block_of(int count, int parts, int t) {
  const int share = count / parts;
  const int more = count % parts;
  const int first = t * share + (t < more ? t : more);
  return {first, first + share + (t < more ? 1 : 0) - 1};
}

worker_team::worker_team(int threads, std::unique_ptr<machine_gauge> gauge,
                         std::chrono::microseconds judge_every)
    : threads_(threads > 1 ? threads : 1),
      rule_(threads_),
      gauge_(gauge ? std::move(gauge) : system_gauge()),
      judge_every_(judge_every) {}

worker_team::~worker_team() {
  if (!host_.joinable()) return;
  stopping_.store(true, std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  wake_all(generation_);
  // A team ended by one of its own threads (a process ended from inside a
  // part) cannot wait for the region, which waits for that thread.
  if (serving_team == this)
    host_.detach();
  else
    host_.join();
}

int worker_team::start_helpers() {
  const unsigned generation = generation_.load(std::memory_order_relaxed);
  try {
    host_ = std::thread([this, generation] {
#pragma omp parallel num_threads(threads_ - 1)
      {
        const int t = omp_get_thread_num() + 1;
        if (t == 1) {
          region_threads_.store(static_cast<unsigned>(omp_get_num_threads()),
                                std::memory_order_release);
          wake_all(region_threads_);
        }
        serving_team = this;
        gauge_->add_thread();
        serve(t, generation);
      }
    });
  } catch (const std::system_error&) {
    return 0;  // the calling thread runs every part
  }
  return static_cast<int>(await(
      region_threads_, [](unsigned n) { return n != unknown_count; }, std::chrono::microseconds(0)));
}

void worker_team::judge_machine() {
  const auto now = std::chrono::steady_clock::now();
  if (now < next_judgement_) return;
  next_judgement_ = now + judge_every_;
  const machine_reading reading = gauge_->read();
  serial_ = serial_rule_.judge(reading);
  spin_us_.store(rule_.judge(reading).count(), std::memory_order_relaxed);
}

bool worker_team::serial_next() {
  if (threads_ == 1) return true;
  if (!held_) judge_machine();
  held_ = true;
  return serial_;
}

void worker_team::run_parts(void (*call)(void*, int), void* context) {
  if (threads_ == 1) {
    call(context, 0);
    return;
  }
  if (!held_) judge_machine();
  held_ = false;
  if (serial_) {
    for (int t = 0; t < threads_; ++t) call(context, t);
    return;
  }
  if (!started_) {
    started_ = true;
    helpers_ = start_helpers();
  }
  const int helpers = helpers_;
  if (helpers > 0) {
    call_ = call;
    context_ = context;
    unfinished_.store(static_cast<unsigned>(helpers), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    wake_all(generation_);
  }
  call(context, 0);
  for (int t = helpers + 1; t < threads_; ++t) call(context, t);
  if (helpers > 0) await(unfinished_, [](unsigned n) { return n == 0; }, spin());
}

void worker_team::serve(int t, unsigned generation) {
  for (;;) {
    generation = await(generation_, [generation](unsigned g) { return g != generation; }, spin());
    if (stopping_.load(std::memory_order_relaxed)) return;
    call_(context_, t);
    if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) wake_all(unfinished_);
  }
}

}  // namespace kestrim
