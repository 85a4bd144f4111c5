import type { Context } from '../context.js';

/**
 * A node core started by another devcore ends with it. The parent holds the write end of our
 * stdin and never writes; when the parent goes (even killed outright) the pipe closes and we
 * stop the same way as on SIGTERM, with a hard exit as a backstop.
 */
export function installLifeline(ctx: Context): void {
  if (ctx.config.env.DEVCORE_EXIT_WITH_PARENT !== '1') return;
  let fired = false;
  const onParentGone = () => {
    if (fired) return;
    fired = true;
    ctx.log('parent devcore went away; stopping');
    setTimeout(() => process.exit(0), 5000).unref();
    process.kill(process.pid, 'SIGTERM');
  };
  process.stdin.on('end', onParentGone);
  process.stdin.on('close', onParentGone);
  process.stdin.on('error', onParentGone);
  process.stdin.resume();
}
