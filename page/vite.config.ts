import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import { contentSecurityPolicy } from './config/csp';
import { loadDeployment } from './config/deployment';

const DEV_PORT = 1422;
const deployment = loadDeployment();

function securityPolicy(dev: boolean): Plugin {
  const policy = contentSecurityPolicy({
    signinAccountsOrigin: deployment.signin_accounts_origin,
    signinStaticOrigin: deployment.signin_static_origin,
    signinUsercontentHost: deployment.signin_usercontent_host,
    devServerPort: dev ? DEV_PORT : undefined,
  });
  return {
    name: 'quillmere-security-policy',
    transformIndexHtml: {
      order: 'pre',
      handler: () => [
        {
          tag: 'meta',
          attrs: { 'http-equiv': 'Content-Security-Policy', content: policy },
          injectTo: 'head-prepend',
        },
      ],
    },
  };
}

export default defineConfig(({ command }) => ({
  base: '/',
  plugins: [securityPolicy(command === 'serve')],
  define: {
    __DEPLOYMENT__: JSON.stringify({
      webDomain: deployment.web_domain,
      apiOrigin: deployment.api_origin,
      keyPrefix: deployment.key_prefix,
      version: deployment.version,
      productName: deployment.product_name,
    }),
  },
  server: { port: DEV_PORT, strictPort: true, host: '127.0.0.1' },
  build: {
    outDir: fileURLToPath(new URL('../dist', import.meta.url)),
    emptyOutDir: true,
    assetsDir: 'assets',
    modulePreload: { polyfill: false },
    target: 'es2022',
  },
  test: {
    include: ['src/**/*.test.ts', 'config/**/*.test.ts'],
    environment: 'node',
    testTimeout: 10000,
  },
}));
