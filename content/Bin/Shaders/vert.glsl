// Vertex stage shared by every shader: positions and texture
// coordinates pass through; the fragment stage reads rectangle textures
// in window pixels.
varying vec2 v_texcoord;

void main() {
  gl_Position = ftransform();
  v_texcoord = gl_MultiTexCoord0.xy;
  gl_FrontColor = gl_Color;
}
