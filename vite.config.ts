import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// One build serves both the browser (from the backend's web root) and the
// desktop host (compiled into the binary, served from app://localhost).
// Relative asset paths keep both origins working.
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: 'dist',
    target: 'es2022',
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1500,
  },
  server: { port: 5173, strictPort: false },
});
