import fs from 'node:fs';
import path from 'node:path';
import js from '@eslint/js';
import tseslint from 'typescript-eslint';

// The page's layers: each folder of src/ and what it may import besides itself. A file belongs to
// the longest folder that holds it; imports from outside src/ (the build's configuration) are
// not checked. The logic folders stay free of the interface, so they build and test without a
// document; a pane folder imports no other pane's.
const LOGIC = [
  'src/api',
  'src/bridge',
  'src/engine',
  'src/manuscript',
  'src/settings',
  'src/shelf',
  'src/text',
  'src/time',
];
const SHARED_UI = [...LOGIC, 'src/deployment.ts', 'src/presets', 'src/update', 'src/ui'];
const LAYERS = {
  'src/text': [],
  'src/time': [],
  'src/bridge': [],
  'src/deployment.ts': [],
  'src/settings': ['src/bridge', 'src/deployment.ts', 'src/text'],
  'src/api': ['src/bridge', 'src/settings', 'src/text', 'src/time'],
  // Its tests read the skeletons with the engine.
  'src/presets': ['src/engine', 'src/settings', 'src/text'],
  'src/engine': [
    'src/api',
    'src/bridge',
    'src/deployment.ts',
    'src/settings',
    'src/text',
    'src/time',
  ],
  'src/update': ['src/bridge'],
  // A writer's book and the marks of the shelf read results as the engine writes them.
  'src/manuscript': ['src/bridge', 'src/engine', 'src/text'],
  'src/shelf': ['src/bridge', 'src/engine', 'src/text'],
  // The controller, the frame and the shared components; the panes only through their list.
  'src/ui': [...LOGIC, 'src/deployment.ts', 'src/ui/panes/index.ts'],
  'src/ui/boxes': SHARED_UI,
  // The list of panes.
  'src/ui/panes': [...SHARED_UI, 'src/ui/boxes'],
  'src/ui/panes/index.ts': [
    'src/ui',
    'src/ui/panes',
    'src/ui/panes/continue',
    'src/ui/panes/manuscript',
    'src/ui/panes/results',
    'src/ui/panes/settings',
  ],
  'src/ui/panes/continue': [...SHARED_UI, 'src/ui/boxes'],
  'src/ui/panes/manuscript': [...SHARED_UI, 'src/ui/boxes'],
  'src/ui/panes/results': [...SHARED_UI, 'src/ui/boxes'],
  'src/ui/panes/settings': [...SHARED_UI, 'src/ui/boxes'],
  'src/main.ts': ['src/bridge', 'src/ui'],
};

const PAGE = import.meta.dirname;

function layerOf(file) {
  let found = null;
  for (const layer of Object.keys(LAYERS)) {
    const holds = file === layer || file.startsWith(layer + '/');
    if (holds && (found === null || layer.length > found.length)) found = layer;
  }
  return found;
}

const layering = {
  meta: { type: 'problem', schema: [] },
  create(context) {
    const file = path.relative(PAGE, context.filename).split(path.sep).join('/');
    const own = layerOf(file);
    const check = (node) => {
      const source = node.source?.value;
      if (own === null || typeof source !== 'string' || !source.startsWith('.')) return;
      const resolved = path.resolve(path.dirname(context.filename), source.replace(/\?.*$/, ''));
      const asFile = [resolved + '.ts', path.join(resolved, 'index.ts')].find((f) => fs.existsSync(f));
      const target = path.relative(PAGE, asFile ?? resolved).split(path.sep).join('/');
      const layer = layerOf(target);
      if (!target.startsWith('src/') || layer === null || layer === own) return;
      if (!LAYERS[own].includes(layer)) {
        context.report({ node: node.source, message: `${own} may not import ${layer} (${source}).` });
      }
    };
    return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check };
  },
};

// The globals of the two kinds of script outside the page. The end-to-end scripts run in Node
// and hand callbacks to the page (window, document, localStorage, location run there).
const readonly = (...names) => Object.fromEntries(names.map((name) => [name, 'readonly']));
const nodeGlobals = readonly('process', 'console', 'setTimeout', 'clearTimeout', 'URL', 'Buffer', 'fetch');
const pageGlobals = readonly('window', 'document', 'localStorage', 'location', 'console', 'Event', 'MutationObserver');

export default tseslint.config(
  { ignores: ['node_modules/**', '../dist/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.ts'],
    rules: {
      // Chinese prose and its tests are full of ideographic spaces on purpose.
      'no-irregular-whitespace': 'off',
      // Unused arguments of interface implementations are named with a leading underscore.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    files: ['src/**/*.ts'],
    plugins: { page: { rules: { layers: layering } } },
    rules: { 'page/layers': 'error' },
  },
  // Run from the repository's root by `npm run check` (see package.json).
  {
    files: ['e2e/**/*.mjs'],
    languageOptions: { globals: { ...nodeGlobals, ...pageGlobals } },
  },
  {
    // Classic scripts of the page, served as they are.
    files: ['public/*.js'],
    languageOptions: { sourceType: 'script', globals: pageGlobals },
  },
  {
    files: ['shell/resources/*.js'],
    languageOptions: {
      sourceType: 'script',
      // Qt's qwebchannel.js is injected before the bridge client and defines these.
      globals: { ...pageGlobals, ...readonly('qt', 'QWebChannel') },
    },
  },
);
