// dithra.wasm as a script: the page opened from a local folder may not
// fetch() files beside it, but it may load a script. The page reads this
// one only then; a served page compiles dithra.wasm itself.
//
//   node web/embed_wasm.mjs dithra.wasm dithra-wasm.js
import fs from "node:fs";

const [input, output] = process.argv.slice(2);
if (!input || !output) {
    console.error("usage: embed_wasm.mjs IN.wasm OUT.js");
    process.exit(1);
}
const base64 = fs.readFileSync(input).toString("base64");
fs.writeFileSync(output, `// dithra.wasm in base64, for a page opened from a local folder.\nvar dithraWasmBase64 = "${base64}";\n`);
