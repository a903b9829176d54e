// Under the leak sanitizer: Mesa's GL driver, which SDL loads at run time,
// keeps allocations when a context closes and is then unloaded, so its leak
// reports cannot even name it. Keep the driver libraries mapped and suppress
// leaks that come through them; leaks in our own code still fail the tests.

#include <dlfcn.h>

#include <initializer_list>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:swrast_dri.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libLLVM\n"
         "leak:libglapi.so\n"
         "leak:libSDL2\n"
         "leak:libgbm.so\n"
         "leak:libexpat.so\n";
}

// GCC 12's sanitizer runtime takes some of the dynamic TLS blocks of libraries loaded at
// run time (the GL driver's) for those of an old glibc and reads outside them when the leak
// check scans the threads at exit: the check then crashes ("Tracer caught signal 11") now and
// then, after every test has passed. Not intercepting __tls_get_addr keeps it off those
// blocks; our own thread-local data is in the executable's static TLS, which it still scans.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}

namespace {
[[maybe_unused]] const bool kDriverKept = [] {
  for (const char* lib : {"libglapi.so.0", "libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libLLVM-15.so.1"})
    dlopen(lib, RTLD_LAZY | RTLD_GLOBAL | RTLD_NODELETE);
  return true;
}();
}  // namespace
