// Which of the page's two modules converts a file. The first-load module
// (dithra.js) reads BMP, PNG, JPEG, Q0 and dithra's own formats; the full
// one (dithra-full.js, several megabytes) every format of the native build,
// and is fetched only when a file needs it.
//
//   const module = await moduleFor(first, loadFull, name, bytes);
//   module.runConversion([name, ...options], [[name, bytes]], replay);
//
// first: the first-load module, ready; loadFull(): a function that gives
// (a promise of) the full module, fetching and starting it once; name: the
// input's name as the command line gets it; bytes: its Uint8Array. A file
// no format knows stays with the first module, which refuses it as the
// full one would. A Q0 picture's .fal file is not asked about.
export async function moduleFor(first, loadFull, name, bytes) {
    const row = first.formatOf(name, bytes.subarray(0, first.formatHeadBytes));
    if (row === null || row.built)
        return first;
    return loadFull();
}
