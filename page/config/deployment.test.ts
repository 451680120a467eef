import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { projectIdentity } from './deployment';

const cmakeLists = readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8');
const packageJson = JSON.parse(readFileSync(new URL('../package.json', import.meta.url), 'utf8')) as {
  version: string;
};

describe('projectIdentity', () => {
  it('reads the identity the CMake project sets, which page/package.json agrees with', () => {
    const identity = projectIdentity(cmakeLists);
    expect(identity.version).toBe(packageJson.version);
    expect(identity.identifier).toMatch(/^[a-z]+(\.[a-z]+)+$/);
    expect(identity.product_name).not.toBe('');
  });

  it.each([
    ['version', cmakeLists.replace(/^project\(quillmere VERSION [0-9.]+/m, 'project(quillmere')],
    ['identifier', cmakeLists.replace(/^set\(QUILLMERE_IDENTIFIER .*$/m, '')],
    ['product name', cmakeLists.replace(/^set\(QUILLMERE_PRODUCT_NAME .*$/m, '')],
  ])('names the missing %s instead of building with an empty one', (what, text) => {
    expect(() => projectIdentity(text)).toThrow(`CMakeLists.txt does not set the ${what}`);
  });
});
