// Shared by the lit shaders: the light, the camera and the toon helpers.
// u_LightDir points from the surface towards the light (unit length).
uniform vec3 u_LightDir;
uniform vec3 u_LightColor;
uniform vec3 u_Ambient;
uniform vec3 u_CameraPos;
uniform float u_Time;

// A soft two-band step of n.l: 0 in shade, 1 lit, blended over +-softness.
float ToonBand(float ndl, float softness) { return smoothstep(-softness, softness, ndl); }

// Fresnel-like rim: 1 at the silhouette, 0 facing the camera.
float Rim(vec3 n, vec3 toEye, float power) { return pow(1.0 - clamp(dot(n, toEye), 0.0, 1.0), power); }

// The light tints colours gently instead of scaling them, so authored colours stay recognisable.
vec3 Lit(vec3 color) { return color * mix(vec3(1.0), u_LightColor, 0.35); }
