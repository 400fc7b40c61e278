#ifndef TORVANE_EXPORT_H_
#define TORVANE_EXPORT_H_
// Symbols of the Torvane library that hosts link against.
#if defined(_WIN32)
#  define TORVANE_API __declspec(dllexport)
#else
#  define TORVANE_API __attribute__((visibility("default")))
#endif
#endif
