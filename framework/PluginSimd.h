#pragma once

// Vectors of doubles for code that does one and the same arithmetic in several lanes at once (the
// compiler's vector extensions), with the masks their comparisons give, and what the processor
// offers, asked once. Four- and eight-lane vectors may be used only inside functions compiled for
// AVX2 or AVX-512 (a target attribute); two lanes are the baseline.

namespace PluginSimd
{
typedef double Double2 __attribute__ ((vector_size (16)));
typedef long long Mask2 __attribute__ ((vector_size (16)));
typedef double Double4 __attribute__ ((vector_size (32)));
typedef long long Mask4 __attribute__ ((vector_size (32)));
typedef double Double8 __attribute__ ((vector_size (64)));
typedef long long Mask8 __attribute__ ((vector_size (64)));

template <typename Vector>
struct Lanes;
template <>
struct Lanes<Double2>
{
    using Mask = Mask2;
    static constexpr int count = 2;
};
template <>
struct Lanes<Double4>
{
    using Mask = Mask4;
    static constexpr int count = 4;
};
template <>
struct Lanes<Double8>
{
    using Mask = Mask8;
    static constexpr int count = 8;
};

// Initialised on first use, also when that comes from another static initialiser.
inline bool hasAvx2() noexcept
{
    static const bool supported = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx2") != 0; }();
    return supported;
}

inline bool hasAvx512() noexcept
{
    static const bool supported = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx512f") != 0; }();
    return supported;
}
} // namespace PluginSimd
