// A module's .wasm as a script: the page opened from a local folder may
// not fetch() files beside it, but it may load a script. The page reads
// this one only then; a served page compiles the .wasm itself.
//
//   node web/embed_wasm.mjs dithra.wasm dithra-wasm.js dithraWasmBase64
import fs from "node:fs";

const [input, output, variable] = process.argv.slice(2);
if (!input || !output || !/^[A-Za-z_$][\w$]*$/.test(variable ?? "")) {
    console.error("usage: embed_wasm.mjs IN.wasm OUT.js VARIABLE");
    process.exit(1);
}
const base64 = fs.readFileSync(input).toString("base64");
fs.writeFileSync(output, `// ${input.split("/").pop()} in base64, for a page opened from a local folder.\nvar ${variable} = "${base64}";\n`);
