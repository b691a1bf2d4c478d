#include <cmath>
#include <utility>

#include "levelset/tile_transform_plans.hpp"

namespace lesion {
namespace tiles {

// The plans are made as OpenCV 4.6's DFTFactorize and DFTInit make them
// (modules/core/src/dxt.cpp; Apache License 2.0, see THIRD-PARTY-NOTICES),
// for double precision: the same factors, the same permutation and the same
// twiddles, to the last bit (the twiddles of a length that is not a power of
// two come from sin and sqrt, as there).

namespace {

// cos and sin of 2 pi / 2^m, as OpenCV holds them.
constexpr double kPowerOfTwoTwiddles[][2] = {
    {1.00000000000000000, 0.00000000000000000},
    {-1.00000000000000000, 0.00000000000000000},
    {0.00000000000000000, 1.00000000000000000},
    {0.70710678118654757, 0.70710678118654746},
    {0.92387953251128674, 0.38268343236508978},
    {0.98078528040323043, 0.19509032201612825},
    {0.99518472667219693, 0.09801714032956060},
    {0.99879545620517241, 0.04906767432741802},
    {0.99969881869620425, 0.02454122852291229},
    {0.99992470183914450, 0.01227153828571993},
    {0.99998117528260111, 0.00613588464915448},
    {0.99999529380957619, 0.00306795676296598},
    {0.99999882345170188, 0.00153398018628477},
    {0.99999970586288223, 0.00076699031874270},
    {0.99999992646571789, 0.00038349518757140},
    {0.99999998161642933, 0.00019174759731070},
    {0.99999999540410733, 0.00009587379909598},
    {0.99999999885102686, 0.00004793689960307},
    {0.99999999971275666, 0.00002396844980842},
    {0.99999999992818922, 0.00001198422490507},
    {0.99999999998204725, 0.00000599211245264},
    {0.99999999999551181, 0.00000299605622633},
    {0.99999999999887801, 0.00000149802811317},
    {0.99999999999971945, 0.00000074901405658},
    {0.99999999999992983, 0.00000037450702829},
    {0.99999999999998246, 0.00000018725351415},
    {0.99999999999999567, 0.00000009362675707},
    {0.99999999999999889, 0.00000004681337854},
    {0.99999999999999978, 0.00000002340668927},
    {0.99999999999999989, 0.00000001170334463},
    {1.00000000000000000, 0.00000000585167232},
    {1.00000000000000000, 0.00000000292583616},
};

// Bit b moves to bit 7 - b: 6 (00000110) becomes 96 (01100000).
int BitReversedByte(int i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
    return r;
}

// Reverses all 32 bits byte by byte, then drops the low `shift` bits. With shift = 32 - k, an i
// below 2^k comes back reversed within k bits.
unsigned BitReversedWord(int i, int shift) {
    return ((static_cast<unsigned>(BitReversedByte(i & 255)) << 24) +
            (static_cast<unsigned>(BitReversedByte((i >> 8) & 255)) << 16) +
            (static_cast<unsigned>(BitReversedByte((i >> 16) & 255)) << 8) +
            static_cast<unsigned>(BitReversedByte((i >> 24) & 255))) >>
           shift;
}

// Takes out the whole power of two first, then the odd factors, largest first, and returns their
// count: 60 gives 4, 5, 3.
int Factorize(int n, int* factors) {
    int nf = 0, f;
    if (n <= 5) {
        factors[0] = n;
        return 1;
    }
    // Isolates the lowest set bit: for 12, 11 ^ 12 is 7 and (7 + 1) >> 1 is 4. An odd n gives 1
    // and adds no factor here.
    f = (((n - 1) ^ n) + 1) >> 1;
    if (f > 1) {
        factors[nf++] = f;
        n = f == n ? 1 : n / f;
    }
    for (f = 3; n > 1;) {
        const int d = n / f;
        if (d * f == n) {
            factors[nf++] = f;
            n = d;
        } else {
            f += 2;
            // Once f exceeds the square root, the remainder has no smaller divisor left, so it is
            // prime and is appended below.
            if (f * f > n) break;
        }
    }
    if (n > 1) factors[nf++] = n;
    // f is 1 when a power of two leads, which keeps it in front while the ascending odd factors
    // behind it are reversed.
    f = (factors[0] & 1) == 0;
    for (int i = f; i < (nf + f) / 2; i++) std::swap(factors[i], factors[nf - i - 1 + f]);
    return nf;
}

// DFTInit for complex doubles: itab and wave of length n0. With invItab the
// permutation is stored inverted where the first and last factors differ.
void Init(int n0, int nf, const int* factors, int* itab, double* waveData, bool invItab) {
    int digits[34], radix[34];
    int n = factors[0], m = 0;
    int* itab0 = itab;
    int i, j, k;
    double wre, wim, w1re, w1im, t;

    if (n0 <= 5) {
        // Short lengths keep the identity order, except that 4 swaps its middle entries. Only 4
        // goes on to the twiddle code; 1, 2 and 3 leave waveData untouched.
        itab[0] = 0;
        itab[n0 - 1] = n0 - 1;
        if (n0 != 4) {
            for (i = 1; i < n0 - 1; i++) itab[i] = i;
        } else {
            itab[1] = 2;
            itab[2] = 1;
        }
        if (n0 == 5) {
            waveData[0] = 1.;
            waveData[1] = 0.;
        }
        if (n0 != 4) return;
        m = 2;
    } else {
        radix[nf] = 1;
        digits[nf] = 0;
        // radix[k] becomes the product of factors[k] and all later ones: for 12 = 4 * 3 it holds
        // 12, 3, 1.
        for (i = 0; i < nf; i++) {
            digits[i] = 0;
            radix[nf - i - 1] = radix[nf - i] * factors[nf - i - 1];
        }
        std::vector<int> inverted;
        // Equal first and last factors mean a single factor or a run of equal ones, whose digit
        // reversal is its own inverse. Otherwise the permutation is built in a temporary and
        // inverted at the end.
        if (invItab && factors[0] != factors[nf - 1]) {
            inverted.assign(static_cast<std::size_t>(n0), 0);
            itab = inverted.data();
        }
        if ((n & 1) == 0) {
            // The leading power of two is bit-reversed four entries at a time, the two lowest bits
            // of i giving the offsets na2 and na4. For 12, a = 3, na2 = 6 and na4 = 3, so the
            // first block is 0, 6, 3, 9.
            const int a = radix[1], na2 = n * a >> 1, na4 = na2 >> 1;
            // Leaves m = log2(n), which also selects the twiddle row below when n0 is a power of
            // two.
            for (m = 0; static_cast<unsigned>(1 << m) < static_cast<unsigned>(n); m++) {
            }
            if (n <= 2) {
                itab[0] = 0;
                itab[1] = na2;
            } else if (n <= 256) {
                const int shift = 10 - m;
                for (i = 0; i <= n - 4; i += 4) {
                    j = (BitReversedByte(i >> 2) >> shift) * a;
                    itab[i] = j;
                    itab[i + 1] = j + na2;
                    itab[i + 2] = j + na4;
                    itab[i + 3] = j + na2 + na4;
                }
            } else {
                const int shift = 34 - m;
                for (i = 0; i < n; i += 4) {
                    j = static_cast<int>(BitReversedWord(i >> 2, shift)) * a;
                    itab[i] = j;
                    itab[i + 1] = j + na2;
                    itab[i + 2] = j + na4;
                    itab[i + 3] = j + na2 + na4;
                }
            }
            digits[1]++;
            if (nf >= 2) {
                // Later blocks repeat the first one shifted by j: for 12, j = 1 gives 1, 7, 4, 10
                // and j = 2 gives 2, 8, 5, 11.
                for (i = n, j = radix[2]; i < n0;) {
                    for (k = 0; k < n; k++) itab[i + k] = itab[k] + j;
                    if ((i += n) >= n0) break;
                    j += radix[2];
                    for (k = 1; ++digits[k] >= factors[k]; k++) {
                        digits[k] = 0;
                        j += radix[k + 2] - radix[k];
                    }
                }
            }
        } else {
            for (i = 0, j = 0;;) {
                itab[i] = j;
                // Leaving before the carry matters: after the last entry every digit would
                // overflow and k would run past the factors.
                if (++i >= n0) break;
                j += radix[1];
                for (k = 0; ++digits[k] >= factors[k]; k++) {
                    digits[k] = 0;
                    // A full digit gives back its factors[k] steps of radix[k + 1], which make
                    // radix[k], and carries one step of radix[k + 2].
                    j += radix[k + 2] - radix[k];
                }
            }
        }
        if (itab != itab0) {
            itab0[0] = 0;
            for (i = n0 & 1; i < n0; i += 2) {
                const int k0 = itab[i];
                const int k1 = itab[i + 1];
                itab0[k0] = i;
                itab0[k1] = i + 1;
            }
        }
    }

    if ((n0 & (n0 - 1)) == 0) {
        wre = w1re = kPowerOfTwoTwiddles[m][0];
        wim = w1im = -kPowerOfTwoTwiddles[m][1];
    } else {
        t = -CV_PI * 2 / n0;
        wim = w1im = std::sin(t);
        // The positive root is right because n0 is at least 6 here, an angle of at most 60
        // degrees.
        wre = w1re = std::sqrt(1. - w1im * w1im);
    }
    n = (n0 + 1) / 2;
    waveData[0] = 1.;
    waveData[1] = 0.;
    if ((n0 & 1) == 0) {
        waveData[2 * n] = -1.;
        waveData[2 * n + 1] = 0;
    }
    // Each twiddle is the previous one times the first; its conjugate fills the mirrored index n0
    // - i, so only half the circle is computed.
    for (i = 1; i < n; i++) {
        waveData[2 * i] = wre;
        waveData[2 * i + 1] = wim;
        waveData[2 * (n0 - i)] = wre;
        waveData[2 * (n0 - i) + 1] = -wim;
        t = wre * w1re - wim * w1im;
        wim = wre * w1im + wim * w1re;
        wre = t;
    }
}

}  // namespace

OwnedDftPlan::OwnedDftPlan(int length, DftStage stage, int otherLength)
    : itab_(static_cast<std::size_t>(length), 0), wave_(2 * static_cast<std::size_t>(length), 0.0) {
    const bool rows = stage == DftStage::kForwardRows || stage == DftStage::kInverseRows;
    const bool inverse = stage == DftStage::kInverseRows || stage == DftStage::kInverseColumns;
    plan_.n = plan_.tabSize = length;
    plan_.nf = Factorize(length, plan_.factors);
    plan_.inverse = inverse;
    Init(length, plan_.nf, plan_.factors, itab_.data(), wave_.data(), rows && inverse);
    // The plan borrows these buffers, so it is usable only while both vectors keep their storage.
    plan_.itab = itab_.data();
    plan_.wave = wave_.data();
    // OpenCV goes through a buffer where its transform cannot run in place:
    // first and last factors that differ, or a real row of odd length.
    const bool inPlace = plan_.factors[0] == plan_.factors[plan_.nf - 1];
    plan_.buffered = !inPlace || (rows && (length & 1));
    // Only the last stage of the inverse scales, by the whole tile's size.
    if (stage == DftStage::kInverseRows) plan_.scale = 1. / (length * otherLength);
    // The kernels hold the radices of OpenCV's optimal sizes only.
    supported_ = true;
    // A power of two of any size is accepted only in first place: 60 (4, 5, 3) passes, 14 (2, 7)
    // does not.
    for (int i = 0; i < plan_.nf; ++i) {
        const int f = plan_.factors[i];
        const bool powerOfTwo = (f & (f - 1)) == 0;
        if (!(i == 0 && powerOfTwo) && f != 3 && f != 5) supported_ = false;
    }
}

std::size_t ScratchDoubles(int width, int height) {
    // Three parts of 2 * max(width, height) vectors of the widest lanes.
    const std::size_t longest = static_cast<std::size_t>(width > height ? width : height);
    return 3 * 2 * longest * kMaxLanes + 8;
}

// Width must be at least 1. Column 0, and the middle one of an even width, are real and not
// counted as complex: widths 8 and 9 give 3 and 4 complex columns.
std::size_t SpectrumLaneDoubles(int width, int height) {
    // A row of the real columns' batch, then 2 vectors a row for each batch
    // of complex columns: for L lanes, fewer than 3 L + 2 x the complex
    // columns doubles a row.
    const std::size_t complexColumns = static_cast<std::size_t>((width + 1) / 2 - 1);
    return static_cast<std::size_t>(height) * (3 * kMaxLanes + 2 * complexColumns) + 8;
}

const TileTransformKernels* KernelsFor(SimdPath path) {
    if (!SimdPathAvailable(path)) return nullptr;
#ifdef LESION_X86_SIMD_PATHS
    switch (path) {
    case SimdPath::kScalar:
        return nullptr;
    case SimdPath::kSse2:
        return Sse2Kernels();
    case SimdPath::kAvx2:
        return Avx2Kernels();
    case SimdPath::kAvx512:
        return Avx512Kernels();
    }
#endif
    return nullptr;
}

}  // namespace tiles

}  // namespace lesion
