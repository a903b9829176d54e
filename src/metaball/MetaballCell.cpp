// Cells, cell clusters and cell trees: spacing rules, rotations and text forms.

#include "metaball/MetaballCell.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <glm/geometric.hpp>

namespace metaball {

namespace {

constexpr glm::vec3 kForward{0.0f, 0.0f, 1.0f};
constexpr glm::vec3 kUp{0.0f, 1.0f, 0.0f};

float DistanceSq(const glm::vec3& a, const glm::vec3& b) {
  const glm::vec3 d = a - b;
  return glm::dot(d, d);
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Splits at every ';', calling `part` with each non-blank piece.
template <class Fn>
void ForEachPart(std::string_view text, Fn&& part) {
  while (true) {
    const std::size_t end = text.find(';');
    const std::string_view piece = text.substr(0, end);
    if (!Trim(piece).empty()) part(piece);
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// The shortest-arc rotation turning direction `from` onto direction `to` (both non-zero).
// Opposite directions turn half way round an axis perpendicular to `from`.
glm::quat ShortestArc(const glm::vec3& from, const glm::vec3& to) {
  const glm::vec3 u = glm::normalize(from);
  const glm::vec3 v = glm::normalize(to);
  const float c = glm::dot(u, v);
  if (c < -1.0f + 1e-6f) {
    glm::vec3 axis = glm::cross(glm::vec3(1.0f, 0.0f, 0.0f), u);
    if (glm::dot(axis, axis) < 1e-6f) axis = glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), u);
    axis = glm::normalize(axis);
    return {0.0f, axis.x, axis.y, axis.z};
  }
  const glm::vec3 axis = glm::cross(u, v);
  const float s = std::sqrt((1.0f + c) * 2.0f);
  return glm::normalize(glm::quat(s * 0.5f, axis.x / s, axis.y / s, axis.z / s));
}

}  // namespace

// ---------------------------------------------------------------- text forms

namespace {

// Numbers as text the same way on every platform and in every locale: float to_chars and
// from_chars where the standard library has them, else streams in the classic locale,
// which write and read the same decimal forms (the browser build's library has no float
// to_chars).
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define METABALL_FLOAT_CHARCONV 1
#else
#define METABALL_FLOAT_CHARCONV 0
#endif

// `value` with three decimals: "-2.500".
void AppendFixed3(std::string& out, float value) {
#if METABALL_FLOAT_CHARCONV
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  out.append(buffer, result.ptr);
#else
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  stream.setf(std::ios::fixed, std::ios::floatfield);
  stream.precision(3);
  stream << value;
  out += stream.str();
#endif
}

// What ReadFloat made of a text: a float, no number, or one too large or too small
// (below 1 in magnitude) for a float.
enum class NumberRead { Ok, NotANumber, TooLarge, TooSmall };

// Too large or too small, from the text of a number out of float range: a magnitude below
// 1 (read in double) or, beyond double's range too, a negative exponent.
NumberRead OutOfRange(std::string_view text, std::optional<double> wide) {
  const std::size_t e = text.find_first_of("eE");
  const bool tiny = wide ? std::abs(*wide) < 1.0 : e != std::string_view::npos && text.substr(e + 1).starts_with('-');
  return tiny ? NumberRead::TooSmall : NumberRead::TooLarge;
}

// One decimal number filling all of `text` (no sign '+', no spaces, no hexadecimal), as
// std::from_chars reads it.
NumberRead ReadFloat(std::string_view text, float& value) {
#if METABALL_FLOAT_CHARCONV
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || stop != end) return NumberRead::NotANumber;
  if (ec == std::errc::result_out_of_range) {
    double wide = 0.0;
    const bool inDouble = std::from_chars(text.data(), end, wide).ec == std::errc();
    return OutOfRange(text, inDouble ? std::optional<double>(wide) : std::nullopt);
  }
  return ec == std::errc() ? NumberRead::Ok : NumberRead::NotANumber;
#else
  // The grammar first, so that the stream reads exactly what from_chars would:
  // "inf", "infinity" and "nan" (any case), or [-]digits[.digits][e[+-]digits].
  std::string_view body = text;
  if (!body.empty() && body.front() == '-') body.remove_prefix(1);
  std::string lower(body);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool nan = lower == "nan" || (lower.starts_with("nan(") && lower.ends_with(")"));
  if (nan || lower == "inf" || lower == "infinity") {
    value = nan ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    return NumberRead::Ok;  // the caller refuses them as not finite
  }
  std::size_t at = 0, digits = 0;
  const auto skipDigits = [&] {
    const std::size_t from = at;
    while (at < body.size() && body[at] >= '0' && body[at] <= '9') ++at;
    return at - from;
  };
  digits += skipDigits();
  if (at < body.size() && body[at] == '.') {
    ++at;
    digits += skipDigits();
  }
  if (digits == 0) return NumberRead::NotANumber;
  if (at < body.size() && (body[at] == 'e' || body[at] == 'E')) {
    std::size_t mark = at++;
    if (at < body.size() && (body[at] == '+' || body[at] == '-')) ++at;
    if (skipDigits() == 0) at = mark;  // an "e" without digits ends the number before it
  }
  if (at != body.size()) return NumberRead::NotANumber;
  std::istringstream stream{std::string(text)};
  stream.imbue(std::locale::classic());
  double wide = 0.0;
  stream >> wide;
  if (stream.fail() || !std::isfinite(wide)) return OutOfRange(text, std::nullopt);
  if (std::abs(wide) > std::numeric_limits<float>::max()) return NumberRead::TooLarge;
  value = static_cast<float>(wide);
  return wide != 0.0 && value == 0.0f ? NumberRead::TooSmall : NumberRead::Ok;
#endif
}

}  // namespace

std::string FormatVector3(const glm::vec3& v) {
  std::string out = "(";
  for (int i = 0; i < 3; ++i) {
    AppendFixed3(out, v[i]);
    out += i < 2 ? ", " : ")";
  }
  return out;
}

namespace {

[[noreturn]] void Malformed(const std::string& what, std::string_view data) {
  throw VectorTextError(what + " in \"" + std::string(data) + "\"");
}

// One component: a decimal number in float range. Magnitudes too small for a float read
// as zero (the text form keeps three decimals); too large ones are refused.
float ParseComponent(std::string_view part, std::string_view data) {
  const std::string_view shown = part;
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  float value = 0.0f;
  const NumberRead read = ReadFloat(part, value);
  if (read == NumberRead::NotANumber) Malformed("not a number: \"" + std::string(shown) + "\"", data);
  if (read == NumberRead::TooLarge || read == NumberRead::TooSmall) {
    if (read == NumberRead::TooLarge)
      Malformed("out of range: \"" + std::string(shown) + "\" (a float holds at most 3.4e38)", data);
    return part.front() == '-' ? -0.0f : 0.0f;
  }
  if (!std::isfinite(value)) Malformed("not a finite number: \"" + std::string(shown) + "\"", data);
  return value;
}

}  // namespace

glm::vec3 ParseVector3(std::string_view data) {
  const std::string_view text = Trim(data);
  const std::size_t open = text.find('(');
  const std::size_t close = text.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    throw VectorTextError("not a vector text (expected \"(x, y, z)\"): \"" + std::string(data) + "\"");
  if (open != 0 || close != text.size() - 1) Malformed("text outside the parentheses", data);
  std::string_view inner = text.substr(1, close - 1);
  glm::vec3 v{0.0f};
  int count = 0;
  while (true) {
    const std::size_t comma = inner.find(',');
    if (count < 3) v[count] = ParseComponent(Trim(inner.substr(0, comma)), data);
    ++count;
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  if (count != 3) Malformed("expected three numbers, got " + std::to_string(count), data);
  return v;
}

void MetaballCell::Reset(const glm::vec3& position, float cellRadius, const glm::vec3& color,
                         std::optional<std::string_view> cellTag) {
  baseColor = color;
  if (!cellTag) tag.reset();
  else if (tag) tag->assign(*cellTag);
  else tag.emplace(*cellTag);
  radius = cellRadius;
  density = 1.0f;
  modelPosition = position;
  modelRotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

std::string MetaballCell::BoneName() const {
  std::string name;
  AssignBoneName(name);
  return name;
}

void MetaballCell::AssignBoneName(std::string& name) const {
  if (tag && !tag->empty()) name.assign(*tag).append("_Bone");
  else name.assign("Bone");
}

// ---------------------------------------------------------------- cluster

void MetaballCellCluster::DoForeachCell(const ForeachCellDeleg& deleg) const {
  for (const auto& cell : _cells) deleg(*cell);
}

MetaballCell& MetaballCellCluster::GetCell(int index) const {
  if (index < 0 || index >= CellCount())
    throw std::out_of_range("cell index " + std::to_string(index) + " outside 0.." +
                            std::to_string(CellCount() - 1));
  return *_cells[static_cast<std::size_t>(index)];
}

int MetaballCellCluster::FindCell(const MetaballCell* cell) const {
  for (std::size_t i = 0; i < _cells.size(); ++i)
    if (_cells[i].get() == cell) return static_cast<int>(i);
  return -1;
}

MetaballCell* MetaballCellCluster::AddCell(const glm::vec3& position, float minDistanceCoef,
                                           std::optional<float> radius, std::optional<glm::vec3> baseColor,
                                           std::optional<std::string> tag) {
  const float cellRadius = radius.value_or(_baseRadius);
  const float limit = cellRadius * minDistanceCoef;
  for (const auto& other : _cells)
    if (DistanceSq(position, other->modelPosition) < limit * limit) return nullptr;
  auto cell = std::make_unique<MetaballCell>();
  cell->Reset(position, cellRadius, baseColor.value_or(_baseColor),
              tag ? std::optional<std::string_view>(*tag) : std::nullopt);
  _cells.push_back(std::move(cell));
  return _cells.back().get();
}

void MetaballCellCluster::RemoveCell(const MetaballCell* cell) {
  const int index = FindCell(cell);
  if (index >= 0) _cells.erase(_cells.begin() + index);
}

std::string MetaballCellCluster::GetPositionsString() const {
  std::string out;
  for (const auto& cell : _cells) {
    if (!out.empty()) out += ';';
    out += FormatVector3(cell->modelPosition);
  }
  return out;
}

void MetaballCellCluster::ReadPositionsString(std::string_view positions) {
  ClearCells();
  ForEachPart(positions, [&](std::string_view part) { AddCell(metaball::ParseVector3(part), 0.0f); });
}

// ---------------------------------------------------------------- tree

SkinnedMetaballCell& SkinnedMetaballCell::Root() {
  SkinnedMetaballCell* cell = this;
  while (cell->parent != nullptr) cell = cell->parent;
  return *cell;
}

const SkinnedMetaballCell& SkinnedMetaballCell::Root() const {
  return const_cast<SkinnedMetaballCell*>(this)->Root();
}

void SkinnedMetaballCell::DoForeachCell(const ForeachCellDeleg& deleg) const {
  DoForeachSkinnedCell(ForeachConstSkinnedCellDeleg([&](const SkinnedMetaballCell& c) { deleg(c); }));
}

// The tree walks below keep their own stack instead of recursing, so a chain of cells of
// any depth (one cell added below the last, again and again) cannot exhaust the call stack.

SkinnedMetaballCell::~SkinnedMetaballCell() {
  std::vector<std::unique_ptr<SkinnedMetaballCell>> pending = std::move(children);
  while (!pending.empty()) {
    std::unique_ptr<SkinnedMetaballCell> cell = std::move(pending.back());
    pending.pop_back();
    for (auto& child : cell->children) pending.push_back(std::move(child));
    cell->children.clear();  // so that freeing `cell` frees no subtree
  }
}

int SkinnedMetaballCell::CellCount() const {
  int count = 0;
  DoForeachSkinnedCell(ForeachConstSkinnedCellDeleg([&](const SkinnedMetaballCell&) { ++count; }));
  return count;
}

void SkinnedMetaballCell::DoForeachSkinnedCell(const ForeachSkinnedCellDeleg& deleg) {
  std::vector<SkinnedMetaballCell*> pending{this};
  while (!pending.empty()) {
    SkinnedMetaballCell& cell = *pending.back();
    pending.pop_back();
    deleg(cell);
    // Children go on in reverse, so the first comes off next: pre-order.
    for (auto child = cell.children.rbegin(); child != cell.children.rend(); ++child)
      pending.push_back(child->get());
  }
}

void SkinnedMetaballCell::DoForeachSkinnedCell(const ForeachConstSkinnedCellDeleg& deleg) const {
  const_cast<SkinnedMetaballCell*>(this)->DoForeachSkinnedCell(
      ForeachSkinnedCellDeleg([&](SkinnedMetaballCell& cell) { deleg(cell); }));
}

SkinnedMetaballCell* SkinnedMetaballCell::AddChild(const glm::vec3& position, float in_radius,
                                                   float minDistanceCoef) {
  // Refused when any cell of the whole tree lies closer than the limit. A limit of 0 can
  // refuse nothing, so the walk over the tree is skipped: building a tree of n cells one
  // child at a time stays linear, as reading a tree expression does.
  const float limit = in_radius * minDistanceCoef;
  const float limitSq = limit * limit;
  if (limitSq > 0.0f) {
    bool refused = false;
    static_cast<const SkinnedMetaballCell&>(Root()).DoForeachSkinnedCell(
        ForeachConstSkinnedCellDeleg([&](const SkinnedMetaballCell& other) {
          refused = refused || DistanceSq(position, other.modelPosition) < limitSq;
        }));
    if (refused) return nullptr;
  }
  children.push_back(std::make_unique<SkinnedMetaballCell>());
  SkinnedMetaballCell& child = *children.back();
  Adopt(child, position, in_radius, std::nullopt);
  return &child;
}

SkinnedMetaballCell& SkinnedMetaballCell::ResetChild(std::size_t index, const glm::vec3& position, float in_radius,
                                                     std::optional<std::string_view> childTag) {
  SkinnedMetaballCell& child = *children.at(index);
  Adopt(child, position, in_radius, childTag);
  return child;
}

void SkinnedMetaballCell::Adopt(SkinnedMetaballCell& child, const glm::vec3& position, float in_radius,
                                std::optional<std::string_view> childTag) {
  child.Reset(position, in_radius, baseColor, childTag);
  child.links.clear();
  child.distanceFromRoot = distanceFromRoot + 1;
  child.parent = this;
  child.CalcRotation();
}

void SkinnedMetaballCell::CalcRotation() {
  if (IsRoot()) {
    modelRotation = ShortestArc(kForward, kUp);
    return;
  }
  const glm::vec3 forward = parent->modelRotation * kForward;
  const glm::vec3 toChild = modelPosition - parent->modelPosition;
  // A child on top of its parent has no direction of its own: it keeps the parent's.
  const glm::quat turn = glm::dot(toChild, toChild) > 0.0f ? ShortestArc(forward, toChild)
                                                           : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  modelRotation = turn * parent->modelRotation;
}

std::string SkinnedMetaballCell::GetStringExpression() const {
  std::string out;
  DoForeachSkinnedCell(ForeachConstSkinnedCellDeleg([&](const SkinnedMetaballCell& cell) {
    if (!out.empty()) out += ';';
    out += FormatVector3(cell.modelPosition);
  }));
  return out;
}

std::unique_ptr<SkinnedMetaballCell> SkinnedMetaballCell::ConstructFromString(std::string_view data, float radius) {
  std::unique_ptr<SkinnedMetaballCell> root;
  ForEachPart(data, [&](std::string_view part) {
    const glm::vec3 position = metaball::ParseVector3(part);
    if (!root) {
      root = std::make_unique<SkinnedMetaballCell>();
      root->modelPosition = position;
      root->radius = radius;
      root->CalcRotation();
    } else {
      root->AddChild(position, radius, 0.0f);
    }
  });
  if (!root) throw VectorTextError("empty cell tree expression: \"" + std::string(data) + "\"");
  return root;
}

}  // namespace metaball
