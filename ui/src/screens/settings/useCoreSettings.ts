import { useCallback } from 'react';
import { errorText } from '../../core/errors';
import { usePoll, type PollSource } from '../../core/poll';
import { coreRequest } from '../../core/request';
import { IgnoredAnswer } from '../../core/schema';
import { useApp } from '../../frame/AppContext';
import { CoreSettings } from './schema';

export interface CoreSettingsSource {
  source: PollSource<CoreSettings>;
  /**
   * Sends the changed fields; on success says "Saved" and resolves once the record has been
   * read again, on failure toasts the core's message. It never rejects.
   */
  save(patch: Partial<CoreSettings>): Promise<void>;
}

/** The scope core's settings record (one per core, so without the project parameter). */
export function useCoreSettings(): CoreSettingsSource {
  const { scope, toast } = useApp();
  const source = usePoll('/api/settings', CoreSettings, 0, 'core');
  const { reload } = source;
  const save = useCallback(
    async (patch: Partial<CoreSettings>) => {
      try {
        if (!scope) throw new Error('No project selected');
        await coreRequest('/api/settings', IgnoredAnswer, {
          method: 'POST',
          body: patch,
          core: scope.core,
        });
      } catch (err) {
        toast(errorText(err), 'error');
        return;
      }
      toast('Saved', 'ok');
      await reload();
    },
    [scope, toast, reload],
  );
  return { source, save };
}
