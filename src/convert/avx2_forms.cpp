#include "convert/avx2_forms.h"

#if defined(VELDO_AVX2_FORMS)
// Asked for the first time while other files' constants are being set up,
// before main: so it is worked out on that first call, not in a constant of
// this file, which might not be set yet.
bool avx2_forms_usable() {
    static const bool usable = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    }();
    return usable;
}
#endif
