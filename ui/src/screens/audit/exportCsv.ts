import { coreRaw } from '../../core/request';
import { withProject } from '../../core/scope';
import type { ProjectScope } from '../../core/types';
import { exportPath } from './logic';

export const EXPORT_FILE_NAME = 'tovra-audit.csv';

/**
 * Fetches the ledger as CSV and hands it to the browser's download. The body is the core's CSV,
 * not JSON, so it is read as the raw answer rather than through the JSON request path.
 */
export async function exportAuditCsv(
  scope: ProjectScope,
  kind: string,
  save: (text: string, fileName: string) => void = saveDownload,
): Promise<void> {
  const path = withProject(exportPath(kind), scope.projectParam);
  const answer = await coreRaw(path, { core: scope.core });
  if (!answer.ok) throw new Error(`Export failed (HTTP ${answer.status})`);
  save(answer.text, EXPORT_FILE_NAME);
}

export function saveDownload(text: string, fileName: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/csv;charset=utf-8' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.rel = 'noopener';
  document.body.appendChild(a);
  a.click();
  a.remove();
  // Give the download a moment to take the data before the address is released.
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}
