// Number texts of the quant panel and its model. toFixed is exactly specified
// by the language, so these read the same in every engine.

/** Probability as a percentage with one decimal: 0.4567 → "45.7%". */
export function percent(p: number): string {
  return `${(p * 100).toFixed(1)}%`
}

/** Signed edge: "+" for edges ≥ 0, the minus kept for negative ones: "+5.0%", "-6.0%". */
export function signedPercent(edge: number): string {
  return `${edge >= 0 ? '+' : ''}${(edge * 100).toFixed(1)}%`
}

/** Shortest decimal form: 2.5 → "2.5", 3 → "3", 2.75 → "2.75". */
export function shortDecimal(n: number): string {
  return Object.is(n, -0) ? '0' : String(n)
}
