// earcut_time.mjs EARCUT_MODULE POLYGON_FILE REPEATS: triangulates every
// polygon of the file (one per line: x y x y ...) REPEATS times and prints the
// best processor time of one pass in seconds (user and system, node's own
// threads included) and the triangle count.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [modulePath, polygonFile, repeatsText] = process.argv.slice(2);
const earcut = (await import(pathToFileURL(modulePath).href)).default;
const polygons = readFileSync(polygonFile, 'utf8').trim().split('\n')
    .map(line => Float64Array.from(line.trim().split(/\s+/), Number));
let best = Infinity, triangles = 0;
for (let r = 0; r < Number(repeatsText); ++r) {
    const start = process.cpuUsage();
    triangles = 0;
    for (const p of polygons)
        triangles += earcut(p).length / 3;
    const used = process.cpuUsage(start);
    const seconds = (used.user + used.system) / 1e6;
    best = Math.min(best, seconds);
}
console.log(best, triangles);
