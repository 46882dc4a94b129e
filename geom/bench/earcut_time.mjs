// earcut_time.mjs EARCUT_MODULE POLYGON_FILE REPEATS: triangulates every
// polygon of the file (one per line: x y x y ...) REPEATS times and prints the
// best wall time of one pass in seconds and the triangle count.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [modulePath, polygonFile, repeatsText] = process.argv.slice(2);
const earcut = (await import(pathToFileURL(modulePath).href)).default;
const polygons = readFileSync(polygonFile, 'utf8').trim().split('\n')
    .map(line => Float64Array.from(line.trim().split(/\s+/), Number));
let best = Infinity, triangles = 0;
for (let r = 0; r < Number(repeatsText); ++r) {
    const start = process.hrtime.bigint();
    triangles = 0;
    for (const p of polygons)
        triangles += earcut(p).length / 3;
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    best = Math.min(best, seconds);
}
console.log(best, triangles);
