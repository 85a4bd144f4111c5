// Keeps one core busy for the asked time: the main thread's stalls then are the machine's, not
// the layout's.
self.onmessage = (event: MessageEvent<number>) => {
  const end = performance.now() + event.data;
  let x = 0;
  while (performance.now() < end) x += Math.sqrt(x + 1);
  (self as unknown as { postMessage(m: number): void }).postMessage(x);
};
