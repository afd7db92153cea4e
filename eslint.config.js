import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

// The page app's layering: model ← net ← state ← ui; voice is used by state
// and ui and uses only model and net. Imports are matched by path segment.
const layer = (forbidden, reason) => ({
  regex: `(^|/)(${forbidden.join('|')})(/|$)`,
  message: reason,
});
// Outside ui/platform/ the page reaches its host through getPlatform() only.
const platformVariants = {
  regex: '(^|/)platform/(desktop|browser)$',
  message: 'Take the Platform from ui/platform/platform (getPlatform), not a variant.',
};
const hostBridge = [
  { name: 'qt', message: 'The host bridge belongs to ui/platform/.' },
  { name: 'QWebChannel', message: 'The host bridge belongs to ui/platform/.' },
];
const rawSocket = [{ name: 'WebSocket', message: 'Raw sockets belong to net/ (the gateway client).' }];
const audio = ['AudioContext', 'webkitAudioContext', 'OfflineAudioContext'].map((name) => ({
  name,
  message: 'Audio graphs belong to voice/.',
}));
const bridgeProperties = ['window', 'globalThis', 'self'].map((object) => ({
  object,
  property: 'qt',
  message: 'The host bridge belongs to ui/platform/.',
}));

/** One folder's rules: what it may not import and which globals it may not touch. */
const folder = (files, { imports = [], globals = [], properties = bridgeProperties, ignores = [] }) => ({
  files,
  ignores,
  rules: {
    'no-restricted-imports': ['error', { patterns: imports }],
    'no-restricted-globals': ['error', ...globals],
    'no-restricted-properties': ['error', ...properties],
  },
});

const appLayers = [
  folder(['model/**/*.{ts,tsx}'], {
    imports: [layer(['net', 'state', 'voice', 'ui'], 'model/ depends on nothing of the app.')],
    globals: [...hostBridge, ...rawSocket, ...audio],
  }),
  folder(['net/**/*.{ts,tsx}'], {
    imports: [layer(['state', 'voice', 'ui'], 'net/ depends on model/ only.')],
    globals: [...hostBridge, ...audio],
  }),
  folder(['state/**/*.{ts,tsx}'], {
    imports: [layer(['ui'], 'state/ never imports views: ui/ adapts to it (see state/ports.ts).')],
    globals: [...hostBridge, ...rawSocket, ...audio],
  }),
  folder(['voice/**/*.{ts,tsx}'], {
    imports: [layer(['state', 'ui'], 'voice/ depends on model/ and net/ only; the call state drives it.')],
    globals: [...hostBridge, ...rawSocket],
  }),
  folder(['ui/**/*.{ts,tsx}'], {
    imports: [platformVariants],
    globals: [...hostBridge, ...rawSocket, ...audio],
    ignores: ['ui/platform/**'],
  }),
  folder(['ui/platform/**/*.{ts,tsx}'], { globals: [...rawSocket, ...audio], properties: [] }),
];

export default tseslint.config(
  { ignores: ['dist/**', 'build/**', 'node_modules/**', '.tools/**', 'e2e/out/**', 'bench/out/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  ...appLayers,
  {
    files: ['**/*.js', '**/*.mjs'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
);
