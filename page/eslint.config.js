import js from '@eslint/js';
import tseslint from 'typescript-eslint';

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
    // The logic folders stay free of the interface, so they build and test without a document.
    files: ['src/{api,bridge,engine,manuscript,presets,settings,shelf,text,time,update}/**/*.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            { group: ['**/ui', '**/ui/**'], message: 'The logic folders must not use the interface.' },
          ],
        },
      ],
    },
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
