// The peer: VTK's flying-edges contour filter on the same sampled fields, thresholds and
// thread counts as BM_CreateImplicitSurfaceMesh, with normals (as the library makes them).
// One thread runs VTK's sequential backend; more run its threaded backend with that many
// threads.

#include <benchmark/benchmark.h>
#include <vtkFloatArray.h>
#include <vtkFlyingEdges3D.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include "BenchFields.h"
#include "Scenes.h"
#include "VtkThreads.h"

namespace metaball::bench {
namespace {

// The field as VTK's image: origin, spacing and the powers (copied; VTK's arrays are its own).
void FillImage(vtkImageData& image, const reference::SampledField& field, float spacing) {
  image.SetDimensions(field.countX, field.countY, field.countZ);
  const glm::vec3 origin = field.positions.front();
  image.SetOrigin(origin.x, origin.y, origin.z);
  image.SetSpacing(spacing, spacing, spacing);
  vtkNew<vtkFloatArray> powers;
  powers->SetName("power");
  powers->SetNumberOfTuples(static_cast<vtkIdType>(field.powers.size()));
  for (std::size_t i = 0; i < field.powers.size(); ++i) powers->SetValue(static_cast<vtkIdType>(i), field.powers[i]);
  image.GetPointData()->SetScalars(powers);
}

// Normals on, as the library makes them; gradients, scalars and attributes off.
void Configure(vtkFlyingEdges3D& filter, vtkImageData& image, float threshold) {
  filter.SetInputData(&image);
  filter.SetValue(0, threshold);
  filter.ComputeNormalsOn();
  filter.ComputeGradientsOff();
  filter.ComputeScalarsOff();
  filter.InterpolateAttributesOff();
}

void BM_VtkFlyingEdges3D(benchmark::State& state) {
  const int field = static_cast<int>(state.range(0));
  UseVtkThreads(static_cast<int>(state.range(1)));
  vtkNew<vtkImageData> image;
  FillImage(*image, SampledField(field), kFields[field].cellSize);
  vtkNew<vtkFlyingEdges3D> filter;
  Configure(*filter, *image, kFields[field].threshold);
  for (auto _ : state) {
    filter->Modified();
    filter->Update();
    benchmark::DoNotOptimize(filter->GetOutput()->GetNumberOfPoints());
  }
  state.counters["vertices"] = static_cast<double>(filter->GetOutput()->GetNumberOfPoints());
  state.counters["triangles"] = static_cast<double>(filter->GetOutput()->GetNumberOfCells());
  ReportPeak(state, static_cast<double>(kGridPoints) * kGridPoints * kGridPoints, [&] {
    vtkNew<vtkFlyingEdges3D> fresh;
    Configure(*fresh, *image, kFields[field].threshold);
    fresh->Update();
    return fresh->GetOutput()->GetNumberOfPoints();
  });
  state.SetLabel(FieldLabel(field) + ", " + VtkBackend());
}

BENCHMARK(BM_VtkFlyingEdges3D)->Apply(FieldsAndThreads);

}  // namespace
}  // namespace metaball::bench
