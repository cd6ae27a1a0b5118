#pragma once
// Runs code on a thread with a stack of a chosen size, as a host may decode on
// an audio thread with a small stack, and measures how deep code goes.
#include <cstddef>
#include <functional>
#include <optional>

namespace audio_test {

// Runs body on a new thread with a stack of stack_bytes (at least
// PTHREAD_STACK_MIN) and waits for it; an exception body throws is thrown
// again here. False when the thread could not be made: body did not run.
// Code that needs more stack than it was given dies of SIGSEGV on the guard.
bool RunOnStack(std::size_t stack_bytes, const std::function<void()>& body);

// Runs body as RunOnStack does, on a stack painted with a pattern, and gives
// the bytes of stack that body used: from body's caller down to the lowest
// byte written. nullopt when the thread could not be made.
std::optional<std::size_t> PeakStackUse(std::size_t stack_bytes, const std::function<void()>& body);

// The stack the decode tests run on: 256 KB, what a host might give an audio
// thread. The same under AddressSanitizer, whose redzones about double the
// decoder's frames: an Open and a Decode take under 11 KB there, and the
// deepest decode test, libvorbisfile's reference decoding included, under
// 48 KB.
inline constexpr std::size_t kDecodeStackBytes = 256 * 1024;

}  // namespace audio_test
