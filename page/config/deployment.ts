// Reads the deployment values and the program's identity: the file CMake wrote for this build
// (QUILLMERE_DEPLOYMENT), or, when the page is built or tested on its own, the documented
// deployment defaults and the identity read from the CMake project itself.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export interface Identity {
  version: string;
  identifier: string;
  product_name: string;
}

export interface Deployment extends Identity {
  web_domain: string;
  api_origin: string;
  key_prefix: string;
  update_public_key: string;
  signin_accounts_origin: string;
  signin_static_origin: string;
  signin_usercontent_host: string;
}

function repoFile(relative: string): string {
  return readFileSync(fileURLToPath(new URL('../../' + relative, import.meta.url)), 'utf8');
}

// The project's version and the two identity variables set right after it.
export function projectIdentity(cmakeLists: string): Identity {
  const find = (pattern: RegExp, what: string): string => {
    const found = pattern.exec(cmakeLists)?.[1];
    if (found === undefined) throw new Error(`CMakeLists.txt does not set the ${what}`);
    return found;
  };
  return {
    version: find(/^project\(quillmere VERSION ([0-9.]+)/m, 'version'),
    identifier: find(/^set\(QUILLMERE_IDENTIFIER "([^"]+)"\)/m, 'identifier'),
    product_name: find(/^set\(QUILLMERE_PRODUCT_NAME "([^"]+)"\)/m, 'product name'),
  };
}

export function loadDeployment(): Deployment {
  const file = process.env.QUILLMERE_DEPLOYMENT;
  if (file) return JSON.parse(readFileSync(file, 'utf8')) as Deployment;
  const defaults = JSON.parse(repoFile('config/deployment.json')) as Omit<Deployment, keyof Identity>;
  return { ...defaults, ...projectIdentity(repoFile('CMakeLists.txt')) };
}
