/*
 * Turns ball sets and density grids into filled input structs, or throws InputError at the first
 * problem found. The file functions load the text and pass it to the text functions, which parse
 * it through a Reader, refuse unknown fields and then convert field by field while building up the
 * JSON path for messages. A raw grid takes another route: its option strings are parsed and
 * checked first, because the point count they give decides how many bytes the file must have. In
 * both grid forms the count is settled before the per-point data is touched.
 */
#include "InputFiles.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/DataFile.h"
#include "engine/core/JsonText.h"

namespace metaball_mesh {

namespace {

using nlohmann::json;
using PointInfo = metaball::MetaballBuilder::MetaballPointInfo;

// The wording carries its own article so that it fits after "got ". For values parsed from JSON
// text, an object is what remains after the other tests.
std::string TypeName(const json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a string";
  if (v.is_array()) return "an array";
  return "an object";
}

// The top level has an empty path, so a field there is named "threshold" and not ".threshold",
// while "points[2]" and "radius" give "points[2].radius".
std::string Join(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

std::string Index(const std::string& path, std::size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

// Reads typed values out of one JSON document, naming the file and the JSON path of
// anything that is missing, mistyped or out of range.
class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  // The callers look fields up by key right away, so a top-level array or number is turned down
  // here. The document is moved out of the result, which saves copying a large grid.
  json Parse(std::string_view text) const {
    engine::Result<json> document = engine::ParseJson(text, file_);
    if (!document) throw InputError(document.error().message);
    if (!document->is_object()) Fail("", "expected a JSON object at the top level");
    return std::move(*document);
  }

  // Being noreturn, it lets callers go on after a check as if the value were good, with no else
  // branch. A message reads like "balls.json: points[2].radius: missing"; with an empty path the
  // middle part is dropped.
  [[noreturn]] void Fail(const std::string& path, const std::string& what) const {
    throw InputError(file_ + ": " + (path.empty() ? "" : path + ": ") + what);
  }

  // Without this check a misspelt optional field would quietly take its default: "colour" would
  // leave color at false with no message.
  void CheckKeys(const json& object, const std::string& path,
                 std::initializer_list<const char*> known) const {
    for (const auto& [key, value] : object.items()) {
      bool found = false;
      for (const char* k : known) found = found || key == k;
      if (!found) Fail(Join(path, key), "unknown field");
    }
  }

  // The reference points into the given object, which must outlive it. A field that is present but
  // null passes here and is then refused by the caller's type check.
  const json& Require(const json& object, const std::string& path, const char* key) const {
    const auto it = object.find(key);
    if (it == object.end()) Fail(Join(path, key), "missing");
    return *it;
  }

  float Number(const json& v, const std::string& path) const {
    if (!v.is_number()) Fail(path, "expected a number, got " + TypeName(v));
    // Finiteness is judged after narrowing, since 1e39 is a finite double but turns into infinity
    // as a float.
    const float f = static_cast<float>(v.get<double>());
    if (!std::isfinite(f))
      Fail(path, "must be a finite single-precision number (got " + v.dump() + ")");
    return f;
  }

  float Number(const json& object, const std::string& path, const char* key) const {
    return Number(Require(object, path, key), Join(path, key));
  }

  // The fallback stands in for an absent key only; a key that is present with null or a string is
  // still an error.
  float Number(const json& object, const std::string& path, const char* key, float fallback) const {
    return object.contains(key) ? Number(object.at(key), Join(path, key)) : fallback;
  }

  // Takes JSON true and false alone, so 0 and 1 are refused rather than converted.
  bool Bool(const json& object, const std::string& path, const char* key, bool fallback) const {
    if (!object.contains(key)) return fallback;
    const json& v = object.at(key);
    if (!v.is_boolean()) Fail(Join(path, key), "expected true or false, got " + TypeName(v));
    return v.get<bool>();
  }

  // A wrong length is reported as such, for example "an array of 2". A bad element is named by its
  // own path, such as "center[1]".
  glm::vec3 Vec3(const json& v, const std::string& path) const {
    if (!v.is_array() || v.size() != 3) {
      Fail(path, "expected an array of three numbers, got " +
                     (v.is_array() ? "an array of " + std::to_string(v.size()) : TypeName(v)));
    }
    return {Number(v[0], Index(path, 0)), Number(v[1], Index(path, 1)),
            Number(v[2], Index(path, 2))};
  }

  glm::vec3 Vec3(const json& object, const std::string& path, const char* key) const {
    return Vec3(Require(object, path, key), Join(path, key));
  }

  glm::vec3 Vec3(const json& object, const std::string& path, const char* key,
                 glm::vec3 fallback) const {
    return object.contains(key) ? Vec3(object.at(key), Join(path, key)) : fallback;
  }

  int PositiveInt(const json& v, const std::string& path) const {
    // The JSON library keeps 8.0 as a floating-point number, so it is refused here although its
    // value is whole.
    if (!v.is_number_integer())
      Fail(path, "expected a positive integer, got " + (v.is_number() ? v.dump() : TypeName(v)));
    // Integers too large for 64 signed bits come out negative, so the lower bound refuses them as
    // well. The upper bound makes the cast to int lossless.
    const auto value = v.get<std::int64_t>();
    if (value < 1 || value > std::numeric_limits<int>::max()) {
      Fail(path, "expected a positive integer, got " + v.dump());
    }
    return static_cast<int>(value);
  }

  const json& Array(const json& object, const std::string& path, const char* key) const {
    const json& v = Require(object, path, key);
    if (!v.is_array()) Fail(Join(path, key), "expected an array, got " + TypeName(v));
    return v;
  }

  // The struct's own initial values serve as fallbacks, which keeps the defaults in one place. The
  // paths are empty because these fields sit at the top level of both file kinds.
  UvProjection Uv(const json& object) const {
    UvProjection uv;
    uv.uDir = Vec3(object, "", "uDir", uv.uDir);
    uv.vDir = Vec3(object, "", "vDir", uv.vDir);
    uv.uvOffset = Vec3(object, "", "uvOffset", uv.uvOffset);
    return uv;
  }

 private:
  // Used for messages alone; the Reader does not open it, so any label will do for text from
  // elsewhere.
  std::string file_;
};

// Grid point count with overflow and the builder's limit checked.
std::size_t PointCount(int nx, int ny, int nz,
                       const std::function<void(const std::string&)>& fail) {
  // A negative count signals a refused grid, such as 2000 x 2000 x 2000 with its 8000000000
  // points. The callback must throw, because returning would let the negative number become a huge
  // size below. Passing it in lets JSON input blame "count" and raw input "--dims".
  const std::int64_t n = metaball::MetaballBuilder::GridPointCount(nx, ny, nz);
  if (n < 0) {
    fail("grid of " + std::to_string(nx) + " x " + std::to_string(ny) + " x " + std::to_string(nz) +
         " points exceeds the limit of 2147483647 points");
  }
  return static_cast<std::size_t>(n);
}

std::string CountText(int nx, int ny, int nz) {
  return std::to_string(nx) + " x " + std::to_string(ny) + " x " + std::to_string(nz);
}

// Comma-separated list of numbers of an option, e.g. "--dims 16,16,8".
template <class T>
std::vector<T> ParseList(const std::string& option, const std::string& text, std::size_t count,
                         const char* expected) {
  // For "16,16,8" p stops at a comma twice and at the end once, giving three values. Empty text
  // and a trailing comma fail in from_chars, which finds no number; a space after a comma fails
  // too, since from_chars skips no blanks.
  std::vector<T> values;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  const auto fail = [&] {
    throw InputError(option + ": expected " + expected + " (got '" + text + "')");
  };
  while (true) {
    T value{};
    const auto [next, ec] = std::from_chars(p, end, value);
    if (ec != std::errc()) fail();
    values.push_back(value);
    p = next;
    if (p == end) break;
    if (*p != ',') fail();
    ++p;
  }
  // Checked last, so "16,16" parses cleanly and is refused here for having two values instead of
  // three.
  if (values.size() != count) fail();
  return values;
}

// The `count` float32 values of a raw grid file as stored, for a grid of `grid`.
std::vector<float> ReadFloats(const std::string& file, std::size_t count, const std::string& grid) {
  // A 16 x 16 x 8 grid has 2048 values and so needs exactly 8192 bytes.
  const std::size_t expected = count * sizeof(float);
  const auto wrongSize = [&](std::uintmax_t size) {
    return InputError("--raw " + file + ": " + std::to_string(size) + " bytes, expected " + std::to_string(expected) +
                      " (" + std::to_string(count) + " float32 values for " + grid + ")");
  };
  // A file of another size is told as such before the read, whose size cap would call a
  // longer file merely too large.
  std::error_code sizeError;
  const std::uintmax_t size = std::filesystem::file_size(file, sizeError);
  // When the size cannot be read, nothing is thrown yet: the read below then fails or succeeds on
  // its own and brings its own message.
  if (!sizeError && size != expected) throw wrongSize(size);
  engine::Result<std::string> bytes = engine::ReadDataFile(file, "--raw " + file, expected);
  if (!bytes) throw InputError(bytes.error().message);
  // Tested again because the size may have been unavailable above or the file may have changed
  // since. The memcpy below takes expected bytes and would run past a shorter string.
  if (bytes->size() != expected) throw wrongSize(bytes->size());
  std::vector<float> values(count);
  std::memcpy(values.data(), bytes->data(), expected);
  return values;
}

// The text of an input file, with the limits every data file has.
std::string InputText(const std::string& path) {
  engine::Result<std::string> text = engine::ReadDataFile(path, path);
  if (!text) throw InputError(text.error().message);
  return std::move(*text);
}

}  // namespace

BallsInput ReadBallsFile(const std::string& path) { return ReadBallsText(InputText(path), path); }

GridInput ReadGridFile(const std::string& path) { return ReadGridText(InputText(path), path); }

BallsInput ReadBallsText(std::string_view text, const std::string& name) {
  const Reader r(name);
  const json j = r.Parse(text);
  // Unknown fields are refused before any value is read, so a typo in a name is reported rather
  // than the "missing" it would cause.
  r.CheckKeys(j, "",
              {"center", "extent", "cellSize", "threshold", "reverse", "skin", "color", "uDir",
               "vDir", "uvOffset", "sizing", "autoQuality", "points"});
  BallsInput in;
  in.center = r.Vec3(j, "", "center");
  in.extent = r.Vec3(j, "", "extent");
  for (int k = 0; k < 3; ++k) {
    // Zero is allowed, so a box may be flat along an axis.
    if (in.extent[k] < 0.0f)
      r.Fail(Index("extent", k), "must not be negative (got " + j["extent"][k].dump() + ")");
  }
  in.threshold = r.Number(j, "", "threshold");
  in.reverse = r.Bool(j, "", "reverse", false);
  in.skin = r.Bool(j, "", "skin", false);
  in.color = r.Bool(j, "", "color", false);
  in.sizing = r.Bool(j, "", "sizing", false);
  in.uv = r.Uv(j);
  // Has to come before cellSize, whose presence is optional once autoQuality is set. Because
  // autoQuality without sizing is refused here, a set value also means that sizing is on.
  if (j.contains("autoQuality")) {
    if (!in.sizing) r.Fail("autoQuality", "only used together with \"sizing\": true");
    in.autoQuality = r.Number(j.at("autoQuality"), "autoQuality");
  }
  // Without sizing, cellSize must be there and be positive. With sizing alone it must be there,
  // but its value is not judged here. With sizing and autoQuality it may be left out.
  if (j.contains("cellSize")) {
    in.cellSize = r.Number(j.at("cellSize"), "cellSize");
    // With sizing, the sizing rule judges the cell size (and refuses unusable ones).
    if (!in.sizing && !(*in.cellSize > 0.0f)) {
      r.Fail("cellSize", "must be positive (got " + j.at("cellSize").dump() + ")");
    }
  } else if (!in.autoQuality) {
    r.Fail("cellSize", "missing");
  }

  // An empty array is accepted and gives an input without balls.
  const json& points = r.Array(j, "", "points");
  in.points.reserve(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    const std::string at = Index("points", k);
    const json& p = points[k];
    // Tested before CheckKeys, which expects an object whose keys it can compare.
    if (!p.is_object()) r.Fail(at, "expected an object, got " + TypeName(p));
    r.CheckKeys(p, at, {"center", "radius", "density", "color"});
    PointInfo ball;
    ball.center = r.Vec3(p, at, "center");
    ball.radius = r.Number(p, at, "radius");
    if (ball.radius < 0.0f)
      r.Fail(at + ".radius", "must not be negative (got " + p["radius"].dump() + ")");
    // Unlike the radius, the density has no sign check, so negative values pass through. Left out,
    // it is 1.
    ball.density = r.Number(p, at, "density", 1.0f);
    ball.baseColor = r.Vec3(p, at, "color", glm::vec3(1.0f));
    in.points.push_back(ball);
  }
  return in;
}

GridInput ReadGridText(std::string_view text, const std::string& name) {
  const Reader r(name);
  const json j = r.Parse(text);
  r.CheckKeys(j, "",
              {"count", "positions", "powers", "threshold", "reverse", "uDir", "vDir", "uvOffset"});
  GridInput in;
  const json& count = r.Require(j, "", "count");
  if (!count.is_array() || count.size() != 3) {
    r.Fail("count", "expected an array of three positive integers");
  }
  in.countX = r.PositiveInt(count[0], "count[0]");
  in.countY = r.PositiveInt(count[1], "count[1]");
  in.countZ = r.PositiveInt(count[2], "count[2]");
  // Settled before the two arrays are looked at, since both are measured against it.
  const std::size_t n = PointCount(in.countX, in.countY, in.countZ,
                                   [&](const std::string& what) { r.Fail("count", what); });
  in.threshold = r.Number(j, "", "threshold");
  in.reverse = r.Bool(j, "", "reverse", false);
  in.uv = r.Uv(j);

  // Both arrays pass this check before the loop, which can then index them up to n, and n values
  // are reserved only when the file holds that many. A count of [2, 2, 2] with seven powers gives
  // "powers: 7 entries, expected 8 (count 2 x 2 x 2)".
  const auto checkSize = [&](const json& array, const char* key) {
    if (array.size() != n) {
      r.Fail(key, std::to_string(array.size()) + " entries, expected " + std::to_string(n) +
                      " (count " + CountText(in.countX, in.countY, in.countZ) + ")");
    }
  };
  const json& positions = r.Array(j, "", "positions");
  checkSize(positions, "positions");
  const json& powers = r.Array(j, "", "powers");
  checkSize(powers, "powers");
  in.positions.reserve(n);
  in.powers.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    // The two arrays run in parallel: entry k of each belongs to the same grid point.
    in.positions.push_back(r.Vec3(positions[k], Index("positions", k)));
    in.powers.push_back(r.Number(powers[k], Index("powers", k)));
  }
  return in;
}

GridInput ReadRawGrid(const RawGridOptions& options) {
  GridInput in;
  // An option left empty counts as missing and gets its own message, where ParseList would
  // complain about an empty list instead.
  if (options.dims.empty()) throw InputError("--dims: missing (nx,ny,nz)");
  if (options.origin.empty()) throw InputError("--origin: missing (x,y,z)");
  if (options.spacing.empty()) throw InputError("--spacing: missing");
  if (options.threshold.empty()) throw InputError("--threshold: missing");
  const std::vector<std::int64_t> dims =
      ParseList<std::int64_t>("--dims", options.dims, 3, "three positive integers nx,ny,nz");
  // The range is tested on the 64-bit values, so the casts to int below lose nothing.
  for (std::int64_t d : dims) {
    if (d < 1 || d > std::numeric_limits<int>::max()) {
      throw InputError("--dims: expected three positive integers nx,ny,nz (got '" + options.dims +
                       "')");
    }
  }
  in.countX = static_cast<int>(dims[0]);
  in.countY = static_cast<int>(dims[1]);
  in.countZ = static_cast<int>(dims[2]);
  const std::size_t n = PointCount(in.countX, in.countY, in.countZ, [](const std::string& what) {
    throw InputError("--dims: " + what);
  });
  const std::vector<float> origin =
      ParseList<float>("--origin", options.origin, 3, "three numbers x,y,z");
  const float spacing = ParseList<float>("--spacing", options.spacing, 1, "a positive number")[0];
  in.threshold = ParseList<float>("--threshold", options.threshold, 1, "a number")[0];
  // from_chars reads "inf" and "nan" as valid floats, so finiteness needs a test of its own.
  for (float v : origin) {
    if (!std::isfinite(v))
      throw InputError("--origin: must be finite (got '" + options.origin + "')");
  }
  // Written as a negated comparison so that NaN, for which every ordering is false, is refused as
  // well.
  if (!(spacing > 0.0f) || !std::isfinite(spacing)) {
    throw InputError("--spacing: expected a positive number (got '" + options.spacing + "')");
  }
  if (!std::isfinite(in.threshold)) {
    throw InputError("--threshold: must be finite (got '" + options.threshold + "')");
  }

  // The file comes last: its expected size follows from n, and a mistake in the options is
  // reported without reading it.
  in.powers = ReadFloats(options.file, n, CountText(in.countX, in.countY, in.countZ));
  // The file holds little-endian floats, so only a big-endian machine has to swap. The bytes go
  // through an integer so that they are not handled as a float while still in the wrong order.
  if constexpr (std::endian::native == std::endian::big) {
    for (float& v : in.powers) {
      std::uint32_t u;
      std::memcpy(&u, &v, 4);
      u = __builtin_bswap32(u);
      std::memcpy(&v, &u, 4);
    }
  }
  // Points in one z layer, widened before multiplying so that the product is not computed as int.
  // Values run along x first, then y, then z: in a 4 x 3 x 2 grid a layer has 12 points, and value
  // 17 is x 17 % 4 = 1, y 17 % 12 / 4 = 1, z 17 / 12 = 1.
  const std::size_t layer = static_cast<std::size_t>(in.countX) * in.countY;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(in.powers[i])) {
      throw InputError("--raw " + options.file + ": value " + std::to_string(i) + " (x " +
                       std::to_string(i % in.countX) + ", y " +
                       std::to_string(i % layer / in.countX) + ", z " + std::to_string(i / layer) +
                       ") is not finite");
    }
  }
  // A raw grid fills axes and leaves positions empty, the opposite of ReadGridText. The one
  // spacing applies to all three directions.
  in.axes = metaball::GridAxes::Regular(in.countX, in.countY, in.countZ, glm::vec3(origin[0], origin[1], origin[2]),
                                        glm::vec3(spacing));
  return in;
}

}  // namespace metaball_mesh
