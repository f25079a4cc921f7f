// Standard Base64 (RFC 4648 alphabet with "+" and "/", padded with "="), the
// form the shell's avatar upload decodes strictly. Bytes map one to one onto
// code points 0–255, the only input `btoa` takes.

export function encodeBase64(bytes: Uint8Array): string {
  let binary = ''
  for (const byte of bytes) binary += String.fromCharCode(byte)
  return btoa(binary)
}
