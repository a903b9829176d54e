// The peer: VTK's flying-edges contour filter on one thread, on the same sampled field
// and threshold as BM_CreateImplicitSurfaceMesh, with normals (as the library makes them).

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

void BM_VtkFlyingEdges3D(benchmark::State& state) {
  UseOneVtkThread();
  const reference::SampledField& field =
      SampledField(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const Scene scene = MakeScene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));

  vtkNew<vtkImageData> image;
  image->SetDimensions(field.countX, field.countY, field.countZ);
  const glm::vec3 origin = field.positions.front();
  image->SetOrigin(origin.x, origin.y, origin.z);
  image->SetSpacing(scene.cellSize, scene.cellSize, scene.cellSize);
  vtkNew<vtkFloatArray> powers;
  powers->SetName("power");
  powers->SetNumberOfTuples(static_cast<vtkIdType>(field.powers.size()));
  for (std::size_t i = 0; i < field.powers.size(); ++i) {
    powers->SetValue(static_cast<vtkIdType>(i), field.powers[i]);
  }
  image->GetPointData()->SetScalars(powers);

  vtkNew<vtkFlyingEdges3D> filter;
  filter->SetInputData(image);
  filter->SetValue(0, scene.threshold);
  filter->ComputeNormalsOn();
  filter->ComputeGradientsOff();
  filter->ComputeScalarsOff();
  filter->InterpolateAttributesOff();
  for (auto _ : state) {
    filter->Modified();
    filter->Update();
    benchmark::DoNotOptimize(filter->GetOutput()->GetNumberOfPoints());
  }
  state.counters["vertices"] = static_cast<double>(filter->GetOutput()->GetNumberOfPoints());
  state.counters["triangles"] = static_cast<double>(filter->GetOutput()->GetNumberOfCells());
  state.SetLabel(VtkBackend());
}

BENCHMARK(BM_VtkFlyingEdges3D)
    ->ArgNames({"balls", "grid"})
    ->Args({64, 128})
    ->Args({64, 200})
    ->Args({512, 128})
    ->Args({512, 200})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace metaball::bench
