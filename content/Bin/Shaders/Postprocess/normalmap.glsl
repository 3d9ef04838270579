// Bends the picture by the normal-map target: flat normals (0.5, 0.5)
// leave it alone; shockwaves and heat shimmer push pixels aside.
void main() {
  vec2 pos = gl_FragCoord.xy;
  vec4 normal = texture2DRect(p_normaltexture, pos);
  vec2 offset = (normal.xy - 0.5) * 2.0 * normal.a * 12.0;
  gl_FragColor = vec4(texture2DRect(p_rendertexture, pos + offset).rgb, 1.0);
}
