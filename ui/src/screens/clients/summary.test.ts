import { describe, expect, it } from 'vitest';
import { summarise } from './summary';

const inc = (status: string, opened_at = 100, updated_at?: number) => ({
  id: `${status}-${opened_at}`,
  status,
  opened_at,
  updated_at,
});
const svc = (status: string) => ({ entity: `svc-${Math.random()}`, status });

describe('summarise', () => {
  it.each([
    {
      name: 'nothing open',
      incidents: [inc('resolved'), inc('recovered'), inc('dismissed'), inc('rolled_back')],
      services: [svc('ok')],
      open: [],
      waiting: 0,
      oldest: undefined,
      failing: 0,
    },
    {
      name: 'open incidents grouped and in urgency order',
      incidents: [
        inc('open'),
        inc('executing'),
        inc('awaiting_approval'),
        inc('open'),
        inc('stalled'),
      ],
      services: [svc('critical'), svc('warning'), svc('critical'), svc('unknown')],
      open: ['1 awaiting_approval', '1 stalled', '2 open', '1 executing'],
      waiting: 1,
      oldest: 100,
      failing: 2,
    },
    {
      name: 'the oldest wait is the earliest freeze, not the earliest opening',
      incidents: [
        inc('awaiting_approval', 10, 500),
        inc('awaiting_approval', 300),
        inc('awaiting_approval', 20, 400),
      ],
      services: [],
      open: ['3 awaiting_approval'],
      waiting: 3,
      oldest: 300,
      failing: 0,
    },
    {
      name: 'a status this version does not know still counts, after the known ones',
      incidents: [inc('quarantined'), inc('diagnosed')],
      services: [],
      open: ['1 diagnosed', '1 quarantined'],
      waiting: 0,
      oldest: undefined,
      failing: 0,
    },
  ])('$name', ({ incidents, services, open, waiting, oldest, failing }) => {
    const s = summarise({ incidents }, { services });
    expect(s.open.map((o) => `${o.count} ${o.status}`)).toEqual(open);
    expect(s.openTotal).toBe(open.reduce((n, o) => n + Number(o.split(' ')[0]), 0));
    expect(s.waiting).toBe(waiting);
    expect(s.oldestWaitSince).toBe(oldest);
    expect(s.failing).toBe(failing);
    expect(s.services).toBe(services.length);
  });
});
