// The programs' scripts (each defines the factory of its WebAssembly
// module), loaded the first time one is needed, so that the page opens
// without them.
const loading = new Map(); // script -> the promise of its loading

export function loadScript(src) {
  if (!loading.has(src)) {
    loading.set(src, new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = () => reject(new Error(src + ' did not load'));
      document.head.appendChild(script);
    }));
  }
  return loading.get(src);
}
