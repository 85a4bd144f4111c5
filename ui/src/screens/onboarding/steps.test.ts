import { describe, expect, it } from 'vitest';
import {
  advance,
  canCancel,
  canReturn,
  isDone,
  progressValue,
  railTitle,
  startStep,
  type WizardProgress,
} from './steps';

describe('the rail', () => {
  it('starts at the machine check only on a first run', () => {
    expect(startStep(0)).toBe(0);
    expect(startStep(2)).toBe(1);
  });

  it.each([
    // target, current, project exists, allowed
    [1, 2, false, true],
    [1, 2, true, false], // the project step never again once the project exists
    [2, 3, true, true],
    [3, 4, true, true],
    [2, 4, true, true],
    [0, 1, false, false], // the machine check is not in the rail
    [3, 5, true, false], // from the map step on there is no way back
    [4, 6, true, false],
    [3, 3, true, false], // not the current step
    [4, 3, true, false], // not forward
  ])('return to %i from %i (project %s): %s', (target, current, exists, allowed) => {
    expect(canReturn(target, current, exists)).toBe(allowed);
  });

  it.each([
    [0, 1, false],
    [1, 1, true],
    [1, 4, true],
    [1, 5, false],
    [3, 6, false],
  ])('with %i projects on step %i, "Cancel setup" shows: %s', (count, step, shown) => {
    expect(canCancel(count, step)).toBe(shown);
  });

  it('titles the rail by whether a project exists yet', () => {
    expect(railTitle(0)).toBe('Set up your first project');
    expect(railTitle(1)).toBe('Add a project');
  });

  it('measures progress from the project step', () => {
    expect([1, 2, 5, 6].map(progressValue)).toEqual([0, 1, 4, 5]);
  });

  it('keeps notes of finished steps when going back', () => {
    let p: WizardProgress = { step: 1, notes: new Map() };
    p = advance(p, 1, 'Acme');
    p = advance(p, 2, 'No code yet');
    p = advance(p, 3, 'Nothing connected');
    expect(p.step).toBe(4);
    p = { ...p, step: 2 };
    expect([1, 2, 3, 4].map((i) => isDone(p, i))).toEqual([true, true, true, false]);
    expect(p.notes.get(3)).toBe('Nothing connected');
    expect(advance(p, 2).notes.get(2)).toBe('No code yet');
  });
});
