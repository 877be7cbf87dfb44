#pragma once

// The points where the test build of the engine injects faults that no file system or clock
// can: a thread the system refuses, an allocation that fails. The shipped engine never fails
// them.

namespace analytics_engine {

// Throws std::system_error, as std::thread does without a thread to give, while a test refuses
// thread starts.
void CheckThreadStart();
// Throws std::bad_alloc when a test asked this allocation to fail.
void CheckAllocation();

} // namespace analytics_engine
