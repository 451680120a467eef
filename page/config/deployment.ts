// Reads the deployment values: the file CMake wrote for this build (QUILLMERE_DEPLOYMENT), or
// the documented defaults when the page is built or tested on its own.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export interface Deployment {
  web_domain: string;
  api_origin: string;
  key_prefix: string;
  update_public_key: string;
  signin_accounts_origin: string;
  signin_static_origin: string;
  signin_usercontent_host: string;
}

export function loadDeployment(): Deployment {
  const file =
    process.env.QUILLMERE_DEPLOYMENT ||
    fileURLToPath(new URL('../../config/deployment.json', import.meta.url));
  return JSON.parse(readFileSync(file, 'utf8')) as Deployment;
}
