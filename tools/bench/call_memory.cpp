// Peak heap memory of one outline request, counted in this process:
//
//   lesion_call_memory [--corpus=DIR] CASE...
//
// The program stands in for the allocation functions of the C library (glibc
// only) and keeps a running total of the bytes handed out and not yet freed
// (as malloc_usable_size counts them). For each case it decodes the image,
// notes the total, makes one ContourDetectKRV call on the calling thread
// alone (OpenCV limited to one thread here) and prints how far the total
// rose above the noted value at its highest during the call, how much of
// it is still allocated after the call, and the process's peak resident set
// so far.
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "bench_corpus.hpp"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void Counted(void* pointer) {
    if (pointer == nullptr) return;
    const std::size_t now = liveBytes += malloc_usable_size(pointer);
    std::size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

void Uncounted(void* pointer) {
    if (pointer != nullptr) liveBytes -= malloc_usable_size(pointer);
}

void* Aligned(std::size_t alignment, std::size_t size) {
    void* pointer = __libc_memalign(alignment, size);
    Counted(pointer);
    return pointer;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    void* pointer = __libc_malloc(size);
    Counted(pointer);
    return pointer;
}

void* calloc(std::size_t count, std::size_t size) {
    void* pointer = __libc_calloc(count, size);
    Counted(pointer);
    return pointer;
}

void* realloc(void* pointer, std::size_t size) {
    const std::size_t before = pointer != nullptr ? malloc_usable_size(pointer) : 0;
    void* moved = __libc_realloc(pointer, size);
    if (moved != nullptr || size == 0) liveBytes -= before;
    Counted(moved);
    return moved;
}

void free(void* pointer) {
    Uncounted(pointer);
    __libc_free(pointer);
}

void* memalign(std::size_t alignment, std::size_t size) { return Aligned(alignment, size); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return Aligned(alignment, size); }
void* valloc(std::size_t size) { return Aligned(4096, size); }
void* pvalloc(std::size_t size) { return Aligned(4096, (size + 4095) / 4096 * 4096); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* pointer = Aligned(alignment, size);
    if (pointer == nullptr) return ENOMEM;
    *out = pointer;
    return 0;
}

}  // extern "C"

int main(int argc, char** argv) {
    try {
        const std::string corpus = lesion::bench::CorpusDirFromArgs(argc, argv);
        if (argc < 2) {
            std::fprintf(stderr, "usage: lesion_call_memory [--corpus=DIR] CASE...\n");
            return 2;
        }
        cv::setNumThreads(1);
        std::printf("| case | image | rectangle | peak heap of the call | held after the call "
                    "| peak RSS of the process |\n"
                    "|---|---|---|---|---|---|\n");
        for (int k = 1; k < argc; ++k) {
            const lesion::bench::BenchCase c = lesion::bench::LoadNamedCase(corpus, argv[k]);
            std::vector<ContourPoint> points(static_cast<std::size_t>(c.roi.width) * c.roi.height);
            const std::size_t before = liveBytes.load();
            peakBytes = before;
            const int result = lesion::bench::OutlineCase(c, points);
            const std::size_t rise = peakBytes.load() - before;
            const double heldAfter =
                static_cast<double>(liveBytes.load()) - static_cast<double>(before);
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            std::printf("| %s | %d x %d x %d | %d x %d | %.2f MiB | %.0f bytes | %.1f MiB |%s\n",
                        c.name.c_str(), c.image.cols, c.image.rows, c.image.channels(),
                        c.roi.width, c.roi.height, static_cast<double>(rise) / (1024.0 * 1024.0),
                        heldAfter,
                        static_cast<double>(usage.ru_maxrss) / 1024.0,
                        result > 0 ? "" : " (no outline)");
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lesion_call_memory: %s\n", e.what());
        return 1;
    }
}
