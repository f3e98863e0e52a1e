// lumox and C++ peer parsers side by side: lumox on the .i rendition of the
// benchmark corpus (made by gen_corpus.py beside this file), the peers on the
// JSON/TOML/YAML renditions, plus two physical floors on the .i file.
//
//   peers_bench [--rounds N] [--min-ms M] [--only a,b] BASE...
//     BASE = DIR/typical_1M (reads BASE.i, BASE.json, BASE.toml, BASE.yaml)
//   peers_bench [--rounds N] [--min-ms M] --scale SMALL LARGE [--scale ...]
//     how lumox's parse time grows from SMALL.i to LARGE.i: the median over
//     interleaved rounds of time(LARGE) / time(SMALL), beside the size ratio
//
// Each sample parses the whole in-memory buffer (file reading excluded),
// repeated until the sample lasts at least --min-ms; every round times
// every parser once, in rotating order (interleaved), and the median over
// the rounds is reported as MB/s = bytes of the parser's own input / 1e6 / s
// ("best MB/s" from the fastest sample, less sensitive to a busy machine).
// Parse results are kept until the clock stops and freed afterwards, so
// freeing a tree is not timed (the Python side does the same).
// Before timing, every parser's tree is walked once (untimed) and its leaf
// values counted: all parsers must report the same count.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>
#include <toml++/toml.h>
#include <yaml-cpp/yaml.h>

namespace {

// The floor runners store a result here after each pass. Because the variable is volatile, the
// compiler must perform the store and so cannot drop the work that produced the value.
static volatile std::size_t g_sink;

// Emits no instructions, but the compiler must assume that the memory behind p is read and changed
// here, so writes made just before the call cannot be removed as dead.
inline void clobber(void* p) { asm volatile("" : : "r"(p) : "memory"); }

// The ok flag tells a file that cannot be opened from one that is merely empty, since both give an
// empty string.
std::string read_file(const std::string& path, bool& ok) {
  std::ifstream f(path, std::ios::binary);
  if (!f) { ok = false; return {}; }
  std::ostringstream ss;
  ss << f.rdbuf();
  ok = true;
  return ss.str();
}

// Owns the input texts of one corpus base. Several runners keep only a pointer or view into these
// strings after prepare(), so a Doc must stay alive and unchanged for as long as they run.
struct Doc {
  std::string base, name;
  std::string text_i, text_json, text_toml, text_yaml;
  bool has_i = false, has_json = false, has_toml = false, has_yaml = false;
};

// One parser. prepare() is untimed (per document); run(n) is timed and
// parses n times, keeping the results; release() frees them (untimed);
// leaves() counts the leaf values of the last result (untimed).
struct Runner {
  virtual ~Runner() = default;
  virtual std::string name() const = 0;
  virtual std::string ext() const = 0;
  virtual void prepare(const Doc& d) = 0;
  virtual void run(int n) = 0;
  // The empty default suits runners that reuse one buffer and keep no result per parse.
  virtual void release() {}
  // A negative count means that there is no tree to walk, and main then prints no check line.
  virtual long long leaves() { return -1; }
  // Set by prepare() to the size of the runner's own input. It is the numerator of the MB/s
  // figures, so parsers of different formats are each measured against their own text.
  std::size_t bytes = 0;
};

const std::string& text_for(const Doc& d, const std::string& ext) {
  if (ext == ".json") return d.text_json;
  if (ext == ".toml") return d.text_toml;
  if (ext == ".yaml") return d.text_yaml;
  return d.text_i;
}

// ---------------------------------------------------------------- floors
struct FloorNewlines : Runner {
  const std::string* t = nullptr;
  std::string name() const override { return "floor:memchr-lines"; }
  std::string ext() const override { return ".i"; }
  void prepare(const Doc& d) override { t = &d.text_i; bytes = t->size(); }
  void run(int n) override {
    for (int k = 0; k < n; ++k) {
      const char* p = t->data();
      const char* end = p + t->size();
      std::size_t lines = 0;
      // Each search resumes one byte after the last hit. For "a\nb\n" the hits are at offsets 1
      // and 3, then p equals end, the length is 0 and memchr returns null, leaving lines at 2.
      while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr) { ++lines; ++p; }
      g_sink = lines;
    }
  }
  long long leaves() override { return -1; }
};

struct FloorMemcpy : Runner {
  const std::string* t = nullptr;
  std::vector<char> dst;
  std::string name() const override { return "floor:memcpy"; }
  std::string ext() const override { return ".i"; }
  // Filling dst here writes to its memory before the clock starts, so the first timed copy does
  // not pay for that. The 64 extra bytes also keep the read of dst[size / 2] in range when the
  // input is empty.
  void prepare(const Doc& d) override { t = &d.text_i; bytes = t->size(); dst.assign(t->size() + 64, 0); }
  void run(int n) override {
    for (int k = 0; k < n; ++k) {
      std::memcpy(dst.data(), t->data(), t->size());
      // Without this the compiler could shrink the copy to the single byte that is read below.
      clobber(dst.data());
      g_sink = static_cast<unsigned char>(dst[t->size() / 2]);
    }
  }
};

// ---------------------------------------------------------------- JSON
long long count_nlohmann(const nlohmann::json& j) {
  // Only scalars count, and null is one of them. Containers add just the sum of their contents, so
  // {"a": [1, 2], "b": {}} gives 2. The other count functions follow the same rule, which makes
  // their totals comparable.
  if (j.is_object()) { long long n = 0; for (auto& kv : j.items()) n += count_nlohmann(kv.value()); return n; }
  if (j.is_array()) { long long n = 0; for (auto& x : j) n += count_nlohmann(x); return n; }
  return 1;
}

struct Nlohmann : Runner {
  const std::string* t = nullptr;
  std::vector<nlohmann::json> out;
  std::string name() const override { return "nlohmann-json"; }
  std::string ext() const override { return ".json"; }
  void prepare(const Doc& d) override { t = &d.text_json; bytes = t->size(); }
  void run(int n) override {
    // One slot per parse keeps all n trees alive until release(). With a single reused slot, each
    // assignment would free the previous tree inside the timed region.
    out.resize(n);
    for (int k = 0; k < n; ++k) out[k] = nlohmann::json::parse(t->begin(), t->end());
  }
  // clear() destroys the trees, and shrink_to_fit() asks for the slot array to be given back too,
  // so that one sample does not hold memory while the next parser runs.
  void release() override { out.clear(); out.shrink_to_fit(); }
  // Has to be called between run() and release(), because after release() there is no tree left
  // and the result is -1.
  long long leaves() override { return out.empty() ? -1 : count_nlohmann(out.back()); }
};

// Recursion goes as deep as the document nests, as in the other count functions.
long long count_simdjson(simdjson::dom::element e) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::OBJECT: { long long n = 0; for (auto kv : e.get_object()) n += count_simdjson(kv.value); return n; }
    case element_type::ARRAY: { long long n = 0; for (auto x : e.get_array()) n += count_simdjson(x); return n; }
    default: return 1;
  }
}

struct Simdjson : Runner {
  // simdjson may read a little past the end of its input, so the text is copied into a buffer with
  // the padding it requires. The copy is made in prepare() and is not timed.
  simdjson::padded_string padded;
  // The parser owns the memory of the parsed document and reuses it for each parse. A new parse
  // therefore replaces the previous result, and there is nothing for release() to free between
  // samples.
  simdjson::dom::parser parser;
  // A handle into the parser's memory, valid only until the next parse and only while the parser
  // lives.
  simdjson::dom::element last;
  std::string name() const override { return "simdjson-dom"; }
  std::string ext() const override { return ".json"; }
  // Allocates the parser's buffers up front for this input size, with a depth limit of 1u << 16 =
  // 65536, so run() need not grow them while being timed.
  void prepare(const Doc& d) override {
    padded = simdjson::padded_string(d.text_json);
    bytes = d.text_json.size();
    // default max depth is 1024; the 'deep' shape nests 2000+ levels
    if (parser.allocate(padded.size(), 1u << 16) != simdjson::SUCCESS) throw std::runtime_error("simdjson allocate failed");
  }
  void run(int n) override {
    for (int k = 0; k < n; ++k) {
      // simdjson reports failure through the result, not by throwing here. The error is turned
      // into an exception so that main handles it like a failure of the other parsers, and it must
      // be checked before value_unsafe(), which does no check itself.
      auto r = parser.parse(padded);
      if (r.error()) throw std::runtime_error(simdjson::error_message(r.error()));
      last = r.value_unsafe();
    }
  }
  long long leaves() override { return count_simdjson(last); }
};

// ---------------------------------------------------------------- TOML
long long count_toml(const toml::node& nd) {
  // as_table() and as_array() return null when the node is of another kind, so each test also
  // yields the typed pointer for the loop.
  if (auto* t = nd.as_table()) { long long n = 0; for (auto&& [k, v] : *t) n += count_toml(v); return n; }
  if (auto* a = nd.as_array()) { long long n = 0; for (auto&& v : *a) n += count_toml(v); return n; }
  return 1;
}

struct Tomlpp : Runner {
  // A view, not a copy: it points into the Doc's text_toml.
  std::string_view t;
  std::vector<toml::table> out;
  std::string name() const override { return "toml++"; }
  std::string ext() const override { return ".toml"; }
  void prepare(const Doc& d) override { t = d.text_toml; bytes = t.size(); }
  void run(int n) override {
    out.resize(n);
    for (int k = 0; k < n; ++k) out[k] = toml::parse(t);
  }
  void release() override { out.clear(); out.shrink_to_fit(); }
  long long leaves() override { return out.empty() ? -1 : count_toml(out.back()); }
};

// ---------------------------------------------------------------- YAML
long long count_yaml(const YAML::Node& nd) {
  // Map iterators yield key and value pairs, of which only the value is counted. Sequence
  // iterators yield the element itself.
  if (nd.IsMap()) { long long n = 0; for (auto it = nd.begin(); it != nd.end(); ++it) n += count_yaml(it->second); return n; }
  if (nd.IsSequence()) { long long n = 0; for (auto it = nd.begin(); it != nd.end(); ++it) n += count_yaml(*it); return n; }
  return 1;
}

struct YamlCpp : Runner {
  const std::string* t = nullptr;
  std::vector<YAML::Node> out;
  std::string name() const override { return "yaml-cpp"; }
  std::string ext() const override { return ".yaml"; }
  void prepare(const Doc& d) override { t = &d.text_yaml; bytes = t->size(); }
  void run(int n) override {
    out.resize(n);
    for (int k = 0; k < n; ++k) out[k] = YAML::Load(*t);
  }
  void release() override { out.clear(); out.shrink_to_fit(); }
  long long leaves() override { return out.empty() ? -1 : count_yaml(out.back()); }
};

// lumox's own entry (lumox_entry.inc beside this file), built in when
// bench/peers.sh defines HAVE_LUMOX and links the static library.
#ifdef HAVE_LUMOX
#include "lumox_entry.inc"
#endif

// Makes fresh runners on each call, so no state passes from one corpus base to the next. The order
// here is the order of the result table and the starting order of the rotation.
std::vector<std::unique_ptr<Runner>> make_runners() {
  std::vector<std::unique_ptr<Runner>> r;
  r.emplace_back(new FloorNewlines);
  r.emplace_back(new FloorMemcpy);
#ifdef HAVE_LUMOX
  r.emplace_back(new LumoxNative);
#endif
  r.emplace_back(new Simdjson);
  r.emplace_back(new Nlohmann);
  r.emplace_back(new Tomlpp);
  r.emplace_back(new YamlCpp);
  return r;
}

// Only differences between two calls mean anything. The steady clock is not moved by changes to
// the system time, so a difference is never negative.
double now_s() {
  using clk = std::chrono::steady_clock;
  return std::chrono::duration<double>(clk::now().time_since_epoch()).count();
}

// Takes a copy because it sorts. The input must not be empty. An even count averages the middle
// two: {3, 1, 2, 10} sorts to 1, 2, 3, 10 and gives 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

#ifdef HAVE_LUMOX
// Parses needed for a sample of at least min_ms, from one warm parse.
int reps_for(Runner& r, double min_ms) {
  // This first run only warms caches and the allocator; the second one is measured.
  r.run(1);
  r.release();
  double t0 = now_s();
  r.run(1);
  double t = now_s() - t0;
  r.release();
  // Adding 0.999 before the cast rounds up: for 20 ms and a 3 ms parse, 6.67 + 0.999 is cut to 7
  // parses, or 21 ms. The 1e-9 floor prevents division by zero, and the result stays within 1 to
  // 100000.
  return std::max(1, std::min(100000, static_cast<int>(min_ms / 1e3 / std::max(t, 1e-9) + 0.999)));
}

// lumox on SMALL.i and LARGE.i in alternating order; returns nonzero when a
// file is missing or fails to parse.
int scale_pair(const std::string& small, const std::string& large, int rounds, double min_ms) {
  Doc ds, dl;
  ds.text_i = read_file(small + ".i", ds.has_i);
  dl.text_i = read_file(large + ".i", dl.has_i);
  if (!ds.has_i || !dl.has_i) {
    std::printf("  error: no %s.i or %s.i\n", small.c_str(), large.c_str());
    return 1;
  }
  // Two runners, so that both inputs stay prepared while the rounds switch between them.
  LumoxNative rs, rl;
  try {
    rs.prepare(ds);
    rl.prepare(dl);
    // Each size gets its own repeat count, so both samples reach about min_ms although the small
    // file parses faster.
    const int ns = reps_for(rs, min_ms), nl = reps_for(rl, min_ms);
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
      double t[2];
      for (int j = 0; j < 2; ++j) {
        // Even rounds time small then large, odd rounds large then small, so neither size always
        // profits from running second. The flag also serves as the index: t[0] is small and t[1]
        // is large.
        const bool large_now = (j + round) % 2 == 1;
        Runner& r = large_now ? static_cast<Runner&>(rl) : rs;
        const int n = large_now ? nl : ns;
        double t0 = now_s();
        r.run(n);
        t[large_now] = (now_s() - t0) / n;
        r.release();
      }
      // The ratio is taken within a round, from two samples close in time, so a slow phase of the
      // machine tends to affect both sides and largely cancels out.
      ratios.push_back(t[1] / t[0]);
    }
    // Parse time that grows linearly shows a time factor close to the size factor.
    std::printf("  %s -> %s: size x%.2f, parse time x%.2f (median of %d rounds; spread %.2f to %.2f)\n",
                small.c_str(), large.c_str(), double(dl.text_i.size()) / double(ds.text_i.size()), median(ratios),
                rounds, *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
  } catch (const std::exception& e) {
    std::printf("  error: %s\n", e.what());
    return 1;
  }
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  int rounds = 11;
  double min_ms = 20.0;
  std::vector<std::string> bases, only;
  std::vector<std::pair<std::string, std::string>> scales;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (a == "--scale" && i + 2 < argc) {
      // Consumes both operands, hence the check for i + 2 above and the step of 2 below.
      scales.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    }
    else if (a == "--min-ms" && i + 1 < argc) min_ms = std::atof(argv[++i]);
    else if (a == "--only" && i + 1 < argc) {
      // Splits the list at commas and drops empty pieces, so "a,,b" selects a and b.
      std::stringstream ss(argv[++i]);
      std::string x;
      while (std::getline(ss, x, ',')) if (!x.empty()) only.push_back(x);
    } else if (a == "-h" || a == "--help") {
      std::printf("usage: %s [--rounds N] [--min-ms M] [--only name,name] BASE...\n"
                  "       %s [--rounds N] [--min-ms M] --scale SMALL LARGE [--scale SMALL LARGE]...\n", argv[0], argv[0]);
      return 0;
    } else bases.push_back(a);
  }
  // Lets a user pass a file name where a base is expected: typical_1M.json becomes typical_1M. At
  // most one suffix is removed, so x.json.i becomes x.json, and a name that consists of nothing
  // but a suffix is left alone.
  auto strip_ext = [](std::string& b) {
    for (const char* e : {".i", ".json", ".toml", ".yaml"})
      if (b.size() > std::strlen(e) && b.compare(b.size() - std::strlen(e), std::string::npos, e) == 0) { b.resize(b.size() - std::strlen(e)); break; }
  };
  // Scale mode replaces the comparison: it returns from inside this block, and any BASE arguments
  // are not used.
  if (!scales.empty()) {
#ifdef HAVE_LUMOX
    std::printf("peers_bench --scale: lumox parse_text, %d interleaved rounds; each sample >= %.0f ms\n", rounds, min_ms);
    int status = 0;
    for (auto& [small, large] : scales) {
      strip_ext(small);
      strip_ext(large);
      // A failing pair does not stop the later ones, but it makes the exit status nonzero.
      status |= scale_pair(small, large, rounds, min_ms);
    }
    return status;
#else
    std::fprintf(stderr, "--scale needs lumox built in (bench/peers.sh)\n");
    return 2;
#endif
  }
  if (bases.empty()) { std::fprintf(stderr, "no corpus base given (e.g. /tmp/corpus/typical_1M)\n"); return 2; }
  for (std::string& b : bases) strip_ext(b);

  std::printf("peers_bench: %d interleaved rounds, median; each sample >= %.0f ms; MB/s = own input bytes/1e6/s\n",
              rounds, min_ms);
  // The implementation name is asked for at run time because simdjson picks its code path for the
  // CPU it runs on, which affects how results from two machines compare.
  std::printf("simdjson %d.%d.%d (implementation: %s), nlohmann-json %d.%d.%d, toml++ %d.%d.%d, yaml-cpp (Debian)\n",
              int(simdjson::SIMDJSON_VERSION_MAJOR), int(simdjson::SIMDJSON_VERSION_MINOR),
              int(simdjson::SIMDJSON_VERSION_REVISION), simdjson::get_active_implementation()->name().c_str(),
              NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR, NLOHMANN_JSON_VERSION_PATCH,
              TOML_LIB_MAJOR, TOML_LIB_MINOR, TOML_LIB_PATCH);
  int status = 0;
  for (const std::string& base : bases) {
    Doc d;
    d.base = base;
    // Keeps what follows the last slash, or the whole base when there is none.
    d.name = base.substr(base.find_last_of('/') == std::string::npos ? 0 : base.find_last_of('/') + 1);
    // A missing rendition is not fatal. Its text stays empty, its size prints as 0.00 MB, and only
    // the parsers that need it are reported as errors.
    d.text_i = read_file(base + ".i", d.has_i);
    d.text_json = read_file(base + ".json", d.has_json);
    d.text_toml = read_file(base + ".toml", d.has_toml);
    d.text_yaml = read_file(base + ".yaml", d.has_yaml);
    std::printf("\n== %s ==  .i %.2f MB  .json %.2f MB  .toml %.2f MB  .yaml %.2f MB\n", d.name.c_str(),
                d.text_i.size() / 1e6, d.text_json.size() / 1e6, d.text_toml.size() / 1e6, d.text_yaml.size() / 1e6);
    // Declared after d and therefore destroyed before it, so the runners never outlive the texts
    // they point into. The vector also owns the objects behind the raw pointers in active.
    auto runners = make_runners();
    std::vector<Runner*> active;
    std::vector<int> reps;
    std::vector<std::string> errors;
    for (auto& r : runners) {
      // Names must match exactly, and a parser left out this way is skipped without an error line.
      if (!only.empty() && std::find(only.begin(), only.end(), r->name()) == only.end()) continue;
      const std::string& ext = r->ext();
      bool have = ext == ".i" ? d.has_i : ext == ".json" ? d.has_json : ext == ".toml" ? d.has_toml : d.has_yaml;
      if (!have) { errors.push_back(r->name() + ": no " + ext + " file"); continue; }
      try {
        r->prepare(d);
        double t0 = now_s();
        r->run(1);                       // warm-up (cold caches, first allocations)
        double t = now_s() - t0;
        // Must come before release(), which frees the tree that is counted here.
        long long lv = r->leaves();
        if (lv >= 0) std::printf("  check %-20s %lld leaf values\n", r->name().c_str(), lv);
        r->release();
        if (t < min_ms / 1e3) {          // calibrate on a warm run
          t0 = now_s();
          r->run(1);
          // Keeping the faster of the two times avoids choosing too few repeats when the warm-up
          // was slow. A warm-up that already lasted min_ms skips this second run.
          t = std::min(t, now_s() - t0);
          r->release();
        }
        int n = std::max(1, std::min(100000, static_cast<int>(min_ms / 1e3 / std::max(t, 1e-9) + 0.999)));
        // active and reps are filled together and share an index. A parser gets here only after
        // preparing and parsing without an exception, so a broken one never enters the timed
        // rounds.
        active.push_back(r.get());
        reps.push_back(n);
      } catch (const std::exception& e) {
        errors.push_back(r->name() + ": " + e.what());
        // Frees whatever a failed parse left behind, so it does not occupy memory while the others
        // are timed.
        r->release();
      }
    }
    std::vector<std::vector<double>> samples(active.size());
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t j = 0; j < active.size(); ++j) {
        // The start shifts by one each round: with three parsers the order is 0, 1, 2, then 1, 2,
        // 0, then 2, 0, 1. With no active parser the loop body is not entered, so the modulo never
        // divides by zero.
        std::size_t i = (j + round) % active.size();
        Runner* r = active[i];
        try {
          double t0 = now_s();
          r->run(reps[i]);
          double t1 = now_s();
          // Comes after t1 is read, which keeps the cost of freeing the trees out of the sample.
          r->release();
          samples[i].push_back((t1 - t0) / reps[i]);
        } catch (const std::exception& e) {
          r->release();
          // Marks a failed sample. Real times cannot be negative, so the summary can filter these
          // out, and the parser is still tried in later rounds.
          samples[i].push_back(-1);
        }
      }
    }
    std::printf("  %-20s %-6s %10s %10s %10s %8s %6s\n", "parser", "input", "median ms", "MB/s", "best MB/s", "spread", "reps");
    for (std::size_t i = 0; i < active.size(); ++i) {
      std::vector<double> s = samples[i];
      s.erase(std::remove_if(s.begin(), s.end(), [](double x) { return x < 0; }), s.end());
      // Also protects median() and the min and max below, which need at least one sample.
      if (s.empty()) { std::printf("  %-20s failed during timing\n", active[i]->name().c_str()); status = 1; continue; }
      double med = median(s);
      // The full range relative to the median: samples of 10, 11 and 14 ms give 4 / 11, printed as
      // 36.4%.
      double spread = (*std::max_element(s.begin(), s.end()) - *std::min_element(s.begin(), s.end())) / med;
      double best = *std::min_element(s.begin(), s.end());
      // Times are in seconds, so 1,000,000 bytes with a median of 0.004 s print as 4.000 ms and
      // 250.0 MB/s.
      std::printf("  %-20s %-6s %10.3f %10.1f %10.1f %7.1f%% %6d\n", active[i]->name().c_str(), active[i]->ext().c_str(),
                  med * 1e3, active[i]->bytes / 1e6 / med, active[i]->bytes / 1e6 / best, spread * 100, reps[i]);
    }
    for (const std::string& e : errors) std::printf("  error: %s\n", e.c_str());
  }
  return status;
}
