// The builder object: the shared instance and the error log.

#include "metaball/MetaballBuilder.h"

#include <cstdio>

namespace metaball {

namespace {
void WriteToStandardError(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}
}  // namespace

MetaballBuilder::MetaballBuilder() : errorSink_(WriteToStandardError) {}

MetaballBuilder& MetaballBuilder::Instance() {
  static MetaballBuilder instance;
  return instance;
}

void MetaballBuilder::SetErrorSink(ErrorSink sink) {
  errorSink_ = sink ? std::move(sink) : ErrorSink(WriteToStandardError);
}

void MetaballBuilder::ReportError(std::string_view line) const {
  errorSink_(line);
}

}  // namespace metaball
