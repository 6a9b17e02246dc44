#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if missing.
#   scripts/deps.sh           compilers (g++, and clang with its OpenMP runtime
#                             and sanitizer libraries), CMake, GoogleTest, Python
#   scripts/deps.sh --bench   also Google Benchmark, Eigen and PETSc (benchmarks only)
set -euo pipefail
pkgs=(g++ cmake make libgtest-dev python3 clang llvm libomp-dev libclang-rt-dev)
if [[ "${1:-}" == "--bench" ]]; then
  pkgs+=(libbenchmark-dev libeigen3-dev petsc-dev pkg-config)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
