import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UpdateInfo, UpdateProgress } from '../schema';
import { UpdateController, type UpdateCommands } from './UpdateController';
import type { UpdateState } from './updateState';
import { deferred } from '../../../testing/deferred';

const INFO: UpdateInfo = { current: '3.1.0-rc3', version: '3.2.0', notes: null, date: null };

let states: UpdateState[];
let commands: {
  check: ReturnType<typeof vi.fn>;
  progress: ReturnType<typeof vi.fn>;
  install: ReturnType<typeof vi.fn>;
};

function controller() {
  return new UpdateController(commands as unknown as UpdateCommands, (s) => states.push(s));
}
const last = () => states[states.length - 1]!;

beforeEach(() => {
  vi.useFakeTimers();
  states = [];
  commands = {
    check: vi.fn(async () => INFO),
    progress: vi.fn(async (): Promise<UpdateProgress> => ({ downloaded: 0, total: 0 })),
    install: vi.fn(),
  };
});

afterEach(() => {
  vi.useRealTimers();
});

describe('UpdateController', () => {
  it('checks once, after the delay and not before', async () => {
    const c = controller();
    c.checkAfter(8000);
    await vi.advanceTimersByTimeAsync(7999);
    expect(commands.check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(commands.check).toHaveBeenCalledTimes(1);
    expect(last()).toMatchObject({ phase: 'available', info: INFO });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(commands.check).toHaveBeenCalledTimes(1);
    c.dispose();
  });

  it('a failed check keeps its text', async () => {
    commands.check.mockRejectedValue(new Error('Could not check for updates: HTTP 500'));
    const c = controller();
    await c.check();
    expect(last()).toMatchObject({
      phase: 'error',
      error: 'Could not check for updates: HTTP 500',
    });
  });

  it('polls progress every 400 ms while installing and stops when the installation returns', async () => {
    const install = deferred<unknown>();
    commands.install.mockReturnValue(install.promise);
    let downloaded = 0;
    commands.progress.mockImplementation(async () => ({
      downloaded: (downloaded += 10),
      total: 100,
    }));
    const c = controller();
    await c.check();
    const running = c.install();
    expect(last()).toMatchObject({ phase: 'installing', progress: undefined });
    await vi.advanceTimersByTimeAsync(399);
    expect(commands.progress).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1201);
    expect(commands.progress).toHaveBeenCalledTimes(4);
    expect(last().progress).toEqual({ downloaded: 40, total: 100 });

    install.reject(new Error('The update was not installed: the signature does not match'));
    await running;
    expect(last()).toMatchObject({
      phase: 'error',
      error: 'The update was not installed: the signature does not match',
    });
    await vi.advanceTimersByTimeAsync(2000);
    expect(commands.progress).toHaveBeenCalledTimes(4);
  });

  it('ignores progress failures and a progress answer that comes after the installation returned', async () => {
    const install = deferred<unknown>();
    commands.install.mockReturnValue(install.promise);
    const late = deferred<UpdateProgress>();
    commands.progress
      .mockRejectedValueOnce(new Error('no answer'))
      .mockResolvedValueOnce({ downloaded: 7, total: 70 })
      .mockReturnValueOnce(late.promise);
    const c = controller();
    await c.check();
    void c.install();
    await vi.advanceTimersByTimeAsync(1200);
    expect(last()).toMatchObject({ phase: 'installing', progress: { downloaded: 7, total: 70 } });
    install.reject(new Error('failed'));
    await vi.advanceTimersByTimeAsync(0);
    late.resolve({ downloaded: 70, total: 70 });
    await vi.advanceTimersByTimeAsync(0);
    expect(last()).toMatchObject({ phase: 'error', progress: { downloaded: 7, total: 70 } });
  });

  it('never runs a check or an installation beside a running one', async () => {
    const check = deferred<UpdateInfo>();
    commands.check.mockReturnValue(check.promise);
    const c = controller();
    void c.check();
    void c.check();
    void c.install();
    expect(commands.check).toHaveBeenCalledTimes(1);
    expect(commands.install).not.toHaveBeenCalled();
    check.resolve(INFO);
    await vi.advanceTimersByTimeAsync(0);
    expect(last().phase).toBe('available');
  });

  it('once disposed, drops answers and stops its timers', async () => {
    const check = deferred<UpdateInfo>();
    commands.check.mockReturnValue(check.promise);
    const c = controller();
    c.checkAfter(100);
    const c2 = controller();
    c2.checkAfter(8000);
    c2.dispose();
    await vi.advanceTimersByTimeAsync(100);
    c.dispose();
    const seen = states.length;
    check.resolve(INFO);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(states).toHaveLength(seen);
    expect(commands.check).toHaveBeenCalledTimes(1);
  });
});
