import { defineConfig } from 'vite';

// `npm run dev` forwards /api to a running `sylvek serve` (SYLVEK_SERVER=http://127.0.0.1:PORT).
export default defineConfig({
  base: './',
  build: { outDir: 'dist', emptyOutDir: true, chunkSizeWarningLimit: 700, target: 'es2020' },
  server: {
    host: '127.0.0.1',
    proxy: { '/api': process.env.SYLVEK_SERVER || 'http://127.0.0.1:8080' },
  },
});
