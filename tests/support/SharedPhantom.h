// Phantoms made once per test process: the cases of a program that run in one process and ask for the same phantom
// (the same generator parameters) share one volume, read-only. A case that changes samples copies the volume first.
#pragma once

#include "tools/studygen/Phantom.h"

#include <memory>

namespace vx::test {

// The phantom of `spec`, generated on its first request and kept while it is among the few most recently asked
// for (whole default-sized heads are tens of megabytes each). Its samples are those GeneratePhantom(spec) gives.
std::shared_ptr<const vx::studygen::PhantomVolume> SharedPhantom(const vx::studygen::PhantomSpec& spec);

} // namespace vx::test
