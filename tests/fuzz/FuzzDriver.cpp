// Runs a fuzz target where libFuzzer is not at hand (GCC): every file of a
// seed corpus, then random changes of them until the time given is up. The
// run prints its seed; given again, it tries the same inputs in the same
// order. An input that fails is written to the current directory.
//
//   fuzz_<name> <corpus directory> <seconds> [seed]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// As libFuzzer's default.
constexpr size_t longestInput = 4096;

// Bytes and words the readers give a meaning to.
const std::vector<std::string> tokens = { "\\", "\"", ",", ";", "=", "[", "]", "\n", "\r", "@", "(",
    ")", "%", "\\x", "\\0", "@Variant(", "@DateTime(", "@ByteArray(", "@String(", "@Rect(",
    "[General]", "[general]", "[%General]", "[]", "\xef\xbb\xbf", "\xff\xff\xff\xff",
    "\\xff\\xff\\xff\\xff", "\\0\\0\\0\\b", std::string("\0\0\0\x08", 4),
    std::string("\0\0\0\x0e", 4), std::string("\0\0\0\x10", 4), std::string("\0\0\0\x03", 4) };

// Global because the sanitizer's death callback takes no arguments and still has to reach the
// input being tried.
std::string current;

void save(const char *why)
{
    const std::string name = "fuzz-failure-input";
    std::ofstream(name, std::ios::binary) << current;
    std::fprintf(stderr, "fuzz: %s; the input is in %s\n", why, name.c_str());
}

// Stores the input before the call, since a sanitizer stop never comes back here. The target's
// return value is ignored: a failure is an exception or a death of the process.
void run(const std::string &input)
{
    current = input;
    try {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
    } catch (const std::exception &exception) {
        save(exception.what());
        std::exit(1);
    }
}

// Makes one random edit in place: a flipped bit, a replaced, inserted or erased piece, a token, or
// a copy from the input itself or a seed.
void change(std::string &input, std::mt19937_64 &random, const std::vector<std::string> &corpus)
{
    // A bound of 0 gives 0 instead of a division by zero, which an empty seed would otherwise
    // cause below.
    const auto below = [&random](size_t bound) { return bound ? size_t(random() % bound) : 0; };
    // May equal the size: 3 bytes give 0 to 3. Inserting and erasing accept that end position, but
    // the cases that read or alter a byte there must check for it.
    const size_t at = below(input.size() + 1);
    switch (below(7)) {
    case 0:
        if (at < input.size())
            input[at] = char(input[at] ^ (1 << below(8)));
        break;
    case 1:
        if (at < input.size())
            input[at] = char(random());
        break;
    case 2:
        input.insert(at, 1, char(random()));
        break;
    case 3:
        input.erase(at, below(16) + 1);
        break;
    case 4:
        input.insert(at, tokens[below(tokens.size())]);
        break;
    case 5:
        if (at < input.size())
            input.insert(below(input.size() + 1), input.substr(at, below(64) + 1));
        break;
    default: {
        const std::string &other = corpus[below(corpus.size())];
        input.insert(at, other.substr(below(other.size()), below(256) + 1));
        break;
    }
    }
    // An insertion can overshoot: 4000 bytes plus 256 are cut back to 4096.
    if (input.size() > longestInput)
        input.resize(longestInput);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CORPUS-DIRECTORY SECONDS [SEED]\n", argv[0]);
        return 2;
    }
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback([] { save("the sanitizer stopped the run"); });
#endif
    std::vector<std::string> corpus;
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(argv[1]))
        files.push_back(entry.path());
    // Directory order is unspecified, and seeds are picked by index, so the same random seed
    // repeats a run only with a sorted list.
    std::sort(files.begin(), files.end());
    for (const auto &file : files) {
        std::ifstream stream(file, std::ios::binary);
        corpus.emplace_back(
            std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        run(corpus.back());
    }
    // The loop below takes a remainder by the corpus size, which must not be 0.
    if (corpus.empty()) {
        std::fprintf(stderr, "fuzz: no seed in %s\n", argv[1]);
        return 2;
    }
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : std::random_device()();
    std::printf("fuzz: %zu seeds replayed; random inputs with seed %llu\n", corpus.size(),
        static_cast<unsigned long long>(seed));
    // Flushed now, because a crash would lose buffered output and with it the seed needed to
    // repeat the run.
    std::fflush(stdout);
    std::mt19937_64 random(seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    long runs = 0;
    // The clock is read only between inputs, so two runs with one seed may differ in length but
    // not in order.
    while (std::chrono::steady_clock::now() < end) {
        std::string input = corpus[random() % corpus.size()];
        // Stacks 1 to 8 edits on a copy, leaving the corpus as it was read.
        for (int changes = 1 + int(random() % 8); changes > 0; --changes)
            change(input, random, corpus);
        run(input);
        ++runs;
    }
    std::printf("fuzz: %ld random inputs, none failed\n", runs);
    return 0;
}
