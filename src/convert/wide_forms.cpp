#include "convert/wide_forms.h"

#if defined(VELDO_AVX2_FORMS)
#if __has_include(<sys/platform/x86.h>)
// The C library's header spells its answers' type as C's _Bool, which
// only some C++ compilers take.
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#endif

namespace {

struct WideFeatures {
    bool avx2 = false;
    bool avx512 = false;
};

// The C library has read the processor's features (and whether the system
// saves the wide registers) before the program starts, so asking it costs
// nothing; the compiler's own check reads them again, which in a virtual
// machine is a slow trap each, at every start.
WideFeatures read_features() {
    WideFeatures f;
#if defined(CPU_FEATURE_ACTIVE)
    const bool bits =
        CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2) && CPU_FEATURE_ACTIVE(POPCNT);
    f.avx2 = bits && CPU_FEATURE_ACTIVE(AVX2);
    f.avx512 = f.avx2 && CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
               CPU_FEATURE_ACTIVE(AVX512_VBMI) && CPU_FEATURE_ACTIVE(AVX512_VBMI2);
#else
    __builtin_cpu_init();
    f.avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    f.avx512 = f.avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
#endif
    return f;
}

// Asked for the first time while other files' constants are being set up,
// before main: so it is worked out on that first call, not in a constant of
// this file, which might not be set yet.
const WideFeatures& features() {
    static const WideFeatures f = read_features();
    return f;
}

} // namespace

bool avx2_forms_usable() {
    return features().avx2;
}

bool avx512_forms_usable() {
    return features().avx512;
}
#endif
