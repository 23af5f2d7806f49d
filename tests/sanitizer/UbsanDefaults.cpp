// Linked into each test program of the sanitizer build only: the runtime
// asks for these before UBSAN_OPTIONS, which can still add or override.
extern "C" const char* __ubsan_default_options()
{
    return "suppressions=" CORVANE_UBSAN_SUPPRESSIONS;
}
