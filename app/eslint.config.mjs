// The board app's linter: the recommended rules of ESLint and of
// typescript-eslint for the app's TypeScript, ESLint's for the tests, the
// window host's among them. Run from the repository's root
// (scripts/check-app.sh), so the paths are the root's.
import js from '@eslint/js';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['**/node_modules/**'] },
  {
    files: ['app/src/**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['app/tests/**/*.mjs', 'host/tests/**/*.mjs', 'app/build.mjs', 'app/eslint.config.mjs'],
    extends: [js.configs.recommended],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
