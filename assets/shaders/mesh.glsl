// The vertex layout of every mesh shader: per-vertex attributes at 0..3, the
// per-instance model matrix at 4..7, per-instance properties ("inst_Name" for
// the material property "_Name") at 8..11.
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec3 a_Normal;
layout(location = 2) in vec2 a_UV;
layout(location = 3) in vec4 a_Color;
layout(location = 4) in mat4 i_Model;

uniform mat4 u_ViewProj;

// Normals through the model matrix: rotation times inverse scale, exact for
// rotation-and-scale matrices without the cost of an inverse.
vec3 WorldNormal(vec3 n) {
  vec3 s2 = vec3(dot(i_Model[0].xyz, i_Model[0].xyz), dot(i_Model[1].xyz, i_Model[1].xyz),
                 dot(i_Model[2].xyz, i_Model[2].xyz));
  return normalize(mat3(i_Model) * (n / max(s2, vec3(1e-12))));
}
