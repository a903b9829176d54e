// vtk-first-build FILE.f32 --dims NX,NY,NZ --origin X,Y,Z --spacing A --threshold T
//                 [--threads N] [--repeat N]
// The peer's side of a whole-process timing: reads a raw float32 grid as metaball-mesh grid
// --raw does, then times VTK's flying-edges filter (normals on) on it, the first run and,
// with --repeat, the median of N, printing the lines metaball-mesh --stats prints.

#include <vtkFloatArray.h>
#include <vtkFlyingEdges3D.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "VtkThreads.h"

namespace {

// Ends the process with status 2, so callers need no fallback after it; bad arguments and an
// unreadable grid both end here.
[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "vtk-first-build: %s\nusage: vtk-first-build FILE.f32 --dims NX,NY,NZ --origin X,Y,Z --spacing A "
               "--threshold T [--threads N] [--repeat N]\n",
               why);
  std::exit(2);
}

// Parses exactly `count` numbers, stepping over one separator character after each. For "4,5" and
// a count of 2, `at` goes 0, 2, 4 and the loop ends. With a count of 3 it also ends at 4, past the
// text's size of 3, and the check below reports the shortfall. An empty piece makes std::stod
// throw, which ends in Usage too.
std::vector<double> Numbers(const std::string& text, std::size_t count) {
  std::vector<double> values;
  std::size_t at = 0;
  while (at <= text.size() && values.size() < count) {
    std::size_t used = 0;
    try {
      values.push_back(std::stod(text.substr(at), &used));
    } catch (const std::exception&) {
      Usage(("not a number list: " + text).c_str());
    }
    at += used + 1;
  }
  if (values.size() != count) Usage(("expected " + std::to_string(count) + " numbers: " + text).c_str());
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file, dims, origin, spacing, threshold;
  int threads = 1, repeat = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and advances the loop's own `i`, so the loop
    // does not see it again. The text is taken as it stands, so an origin may begin with a minus
    // sign.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage((arg + ": missing value").c_str());
      return argv[++i];
    };
    // For the two counts, atoi gives 0 for text that is not a number and the clamp makes it 1, so
    // at least one build runs and times.front() exists.
    if (arg == "--dims") dims = value();
    else if (arg == "--origin") origin = value();
    else if (arg == "--spacing") spacing = value();
    else if (arg == "--threshold") threshold = value();
    else if (arg == "--threads") threads = std::max(1, std::atoi(value().c_str()));
    else if (arg == "--repeat") repeat = std::max(1, std::atoi(value().c_str()));
    else if (file.empty()) file = arg;
    else Usage(("unexpected argument " + arg).c_str());
  }
  if (file.empty() || dims.empty() || origin.empty() || spacing.empty() || threshold.empty())
    Usage("missing arguments");
  const std::vector<double> d = Numbers(dims, 3), o = Numbers(origin, 3);
  const double a = Numbers(spacing, 1)[0], t = Numbers(threshold, 1)[0];
  const auto n = static_cast<std::size_t>(d[0] * d[1] * d[2]);

  vtkNew<vtkFloatArray> powers;
  powers->SetName("power");
  powers->SetNumberOfTuples(static_cast<vtkIdType>(n));
  std::ifstream in(file, std::ios::binary);
  // Reads straight into the array's storage, which SetNumberOfTuples has already sized. Dims of
  // 200,200,200 need 8,000,000 floats, or 32,000,000 bytes; a shorter file fails the read.
  if (!in.read(reinterpret_cast<char*>(powers->GetPointer(0)), static_cast<std::streamsize>(n * sizeof(float))))
    Usage(("cannot read " + std::to_string(n) + " floats from " + file).c_str());
  vtkNew<vtkImageData> image;
  image->SetDimensions(static_cast<int>(d[0]), static_cast<int>(d[1]), static_cast<int>(d[2]));
  image->SetOrigin(o[0], o[1], o[2]);
  image->SetSpacing(a, a, a);
  image->GetPointData()->SetScalars(powers);

  metaball::bench::UseVtkThreads(threads);
  std::vector<double> times;
  vtkIdType points = 0, cells = 0;
  for (int k = 0; k < repeat; ++k) {
    // A new filter per run makes Update do the whole build; a reused, unmodified one would find
    // its output up to date and skip the work.
    vtkNew<vtkFlyingEdges3D> filter;
    filter->SetInputData(image);
    filter->SetValue(0, t);
    filter->ComputeNormalsOn();
    filter->ComputeGradientsOff();
    filter->ComputeScalarsOff();
    filter->InterpolateAttributesOff();
    const auto start = std::chrono::steady_clock::now();
    filter->Update();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    points = filter->GetOutput()->GetNumberOfPoints();
    cells = filter->GetOutput()->GetNumberOfCells();
  }
  std::printf("grid %dx%dx%d\nvertices %lld\ntriangles %lld\nbuild %.3f ms\n", static_cast<int>(d[0]),
              static_cast<int>(d[1]), static_cast<int>(d[2]), static_cast<long long>(points),
              static_cast<long long>(cells), times.front());
  // An even count averages the middle pair: 4 runs use sorted[1] and sorted[2], while 5 runs use
  // sorted[2] alone.
  if (repeat > 1) {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t m = sorted.size();
    std::printf("median of %d builds %.3f ms\n", repeat, m % 2 ? sorted[m / 2] : 0.5 * (sorted[m / 2 - 1] + sorted[m / 2]));
  }
  std::printf("threads %d\n", threads);
  return 0;
}
