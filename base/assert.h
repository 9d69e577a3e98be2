// Assertions for misuse: a broken promise between two pieces of our own code.
// They stay on in every build: the sentence names the promise that was broken.
#pragma once

#include <cstdio>
#include <cstdlib>

#define QV_ASSERT(condition, sentence)                                                        \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: assertion failed: %s\n", __FILE__, __LINE__, sentence);  \
      std::abort();                                                                           \
    }                                                                                         \
  } while (false)
