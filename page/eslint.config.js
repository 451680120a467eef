import js from '@eslint/js';
import tseslint from 'typescript-eslint';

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
    files: ['src/{api,bridge,engine,presets,settings,text,time}/**/*.ts'],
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
);
